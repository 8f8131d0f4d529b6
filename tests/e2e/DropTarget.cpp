// e2e-drop-target
// A window that takes drops as a file manager's folder view does, for the end-to-end tests of
// dragging a sound out of the program through the compositor. Each drop is printed on a line of
// its own: the actions the source offered, and the text/uri-list it carried in hex, so that no
// byte of a name is lost on the way to the test.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <cstdio>

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

class DropTarget : public QWidget {
public:
    DropTarget()
    {
        setWindowTitle(QStringLiteral("e2e drop target"));
        setAcceptDrops(true);
        setFixedSize(240, 200);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasFormat(kUriList))
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        const QByteArray uris = event->mimeData()->data(kUriList);
        std::printf("drop actions=%d uris=%s\n", static_cast<int>(event->possibleActions()),
            uris.toHex().constData());
        std::fflush(stdout);
        // A file manager dropping onto the same disk asks for a move; the source decides.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    DropTarget target;
    target.show();
    return app.exec();
}
