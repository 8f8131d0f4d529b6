/*
 * Tests dragging a file out of the browser window's list, on files made in a temporary folder. The
 * list's MIME data for a row must carry a text/uri-list that names the file's exact bytes. A real
 * drag onto a DropTarget window must offer only a copy, even when the target asks for a move, and
 * must leave the file, the selection and the labels as they were. A press and release at one point
 * must still count as a click. Each test builds its own ProgramUnderTest on its folder and reaches
 * the window through Form1.
 */
#include "tests/forms/ProgramUnderTest.h"

#include "forms/tavu.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A window of our own that takes drops the way a file manager would, and keeps what it got.
class DropTarget : public QWidget {
public:
    // Sized so that the drag test can aim at the centre of its rect.
    DropTarget()
    {
        setAcceptDrops(true);
        resize(200, 200);
    }
    // Raw text/uri-list bytes of the last drop; empty until a drop arrives, which is what the drag
    // test polls for.
    QByteArray uriList;
    // Actions the drag source allowed, taken at drag enter so the test can check them after the
    // drop.
    Qt::DropActions offered;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        offered = event->possibleActions();
        event->acceptProposedAction();
    }
    // Accepting each move keeps the drag going over this window so the release becomes a drop.
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        uriList = event->mimeData()->data(QStringLiteral("text/uri-list"));
        // Ask for a move, as a file manager dropping onto the same disk would: the list must
        // not let it happen.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }
};

// Makes a new four-byte file through POSIX calls, so a name that is not UTF-8 keeps its bytes;
// O_EXCL makes it fail on an existing file, and a failed open, short write or failed close each
// give false.
bool MakeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "RIFF", 4) == 4;
    return ::close(fd) == 0 && ok;
}

// Linear search of the list captions; gives the first row whose caption matches, or -1 when none
// does.
int RowOf(const std::string& caption)
{
    for (int i = 0; i < Form1->ListView1->Items()->Count(); ++i) {
        if (Form1->ListView1->Items()->Item(i).Caption() == caption)
            return i;
    }
    return -1;
}

} // namespace

class TestDragOut : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void uriNamesTheVeryFile_data();
    void uriNamesTheVeryFile();
    void dragOntoATargetOffersACopyAndChangesNothing();
    void pressAndReleaseWithoutMovingIsAClick();
};

void TestDragOut::uriNamesTheVeryFile_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("a name with a blank") << QByteArray("kick 2.wav");
    QTest::newRow("Japanese letters") << QByteArray("ピアノ C4.wav");
    QTest::newRow("bytes that are not UTF-8 (CP932 表)") << QByteArray("\x95\x5c.wav");
    QTest::newRow("percent and hash stay literal") << QByteArray("100%#1.wav");
}

void TestDragOut::uriNamesTheVeryFile()
{
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    // Joined byte for byte, so the expected path holds exactly the bytes the file was created
    // with.
    const std::string path = folder + "/" + name.toStdString();
    QVERIFY(MakeFile(path));

    ProgramUnderTest program(dir.path());
    program.ShowMainForm();
    const int row = RowOf(name.toStdString());
    QVERIFY(row >= 0);

    // The returned object is held by the test and deleted when the pointer goes out of scope.
    std::unique_ptr<QMimeData> mime(Form1->ListView1->MimeDataForItem(row));
    const QByteArray uri = mime->data(QStringLiteral("text/uri-list"));
    QVERIFY(uri.startsWith("file:///"));
    QVERIFY(uri.endsWith("\r\n"));
    const QByteArray decoded = QByteArray::fromPercentEncoding(uri.mid(7, uri.size() - 9));
    QCOMPARE(decoded, QByteArray::fromStdString(path));
    struct stat st { };
    // The decoded bytes must name a file that exists, not only match the string.
    QCOMPARE(::stat(decoded.constData(), &st), 0);
    // Qt cannot see a name that is not UTF-8, so the temporary folder could not remove it.
    QCOMPARE(::unlink(path.c_str()), 0);
}

void TestDragOut::dragOntoATargetOffersACopyAndChangesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.path().toStdString() + "/snare 10.wav";
    QVERIFY(MakeFile(path));
    QVERIFY(MakeFile(dir.path().toStdString() + "/aaa.wav"));

    ProgramUnderTest program(dir.path());
    program.ShowMainForm();
    Form1->Label2->setCaption(QStringLiteral("unchanged"));
    const int row = RowOf("snare 10.wav");
    QVERIFY(row >= 0);

    DropTarget target;
    // Placed 20 px right of the form's top edge so the two windows do not overlap.
    target.move(Form1->geometry().right() + 20, Form1->geometry().top());
    target.show();
    QVERIFY(QTest::qWaitForWindowExposed(&target));

    QWidget* viewport = Form1->ListView1->viewport();
    const QPoint start
        = Form1->ListView1->visualRect(Form1->ListView1->model()->index(row, 0)).center();
    const QPoint onTarget = target.rect().center();
    // The drag runs a loop of its own; the moves and the drop are fed to it from inside.
    QTimer::singleShot(50, &target, [&] {
        QTest::mouseMove(&target, onTarget);
        QTimer::singleShot(50, &target, [&] {
            QTest::mouseMove(&target, onTarget + QPoint(2, 2));
            QTest::mouseRelease(&target, Qt::LeftButton, {}, onTarget + QPoint(2, 2));
        });
    });
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    // Moving more than the start distance begins the drag; this call returns only after the timers
    // have dropped it.
    QTest::mouseMove(viewport, start + QPoint(QApplication::startDragDistance() + 5, 0));
    // Waits up to 5000 ms for the drop to reach the target.
    QTRY_VERIFY_WITH_TIMEOUT(!target.uriList.isEmpty(), 5000);

    // Only a copy is offered, so the target's request for a move in dropEvent cannot remove the
    // file.
    QCOMPARE(target.offered, Qt::DropActions(Qt::CopyAction));
    QCOMPARE(QByteArray::fromPercentEncoding(target.uriList.mid(7, target.uriList.size() - 9)),
        QByteArray::fromStdString(path));
    struct stat st { };
    // The file is still where it was after the drop.
    QCOMPARE(::stat(path.c_str(), &st), 0);
    // Dragging selects nothing, writes no status, and leaves the "unchanged" caption set above in
    // place.
    QCOMPARE(Form1->ListView1->SelCount(), 0);
    QCOMPARE(Form1->Label1->Caption(), QString());
    QCOMPARE(Form1->Label2->Caption(), QStringLiteral("unchanged"));
}

void TestDragOut::pressAndReleaseWithoutMovingIsAClick()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(MakeFile(dir.path().toStdString() + "/one.wav"));
    ProgramUnderTest program(dir.path());
    program.ShowMainForm();
    int clicks = 0;
    // Counts the list's OnClick calls to show that the press and release were taken as one click.
    Form1->ListView1->OnClick = [&](TObject*) { ++clicks; };
    const QPoint at = Form1->ListView1->visualRect(Form1->ListView1->model()->index(0, 0)).center();
    QTest::mouseClick(Form1->ListView1->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(clicks, 1);
    QCOMPARE(Form1->ListView1->SelCount(), 1);
    QCOMPARE(Form1->ListView1->Selected()->Caption(), std::string("one.wav"));
}

QTEST_MAIN(TestDragOut)
#include "tst_dragout.moc"
