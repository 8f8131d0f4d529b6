// Work held back until the window's first picture: it runs once, after that paint has
// finished, and never for later paints; a window that is never shown never runs it.
#include "platform/vcl/AfterFirstPaint.h"

#include <QPainter>
#include <QWidget>
#include <QtTest>

namespace {

class CountingWidget final : public QWidget {
public:
    int paints = 0;
    bool painting = false;

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        painting = true;
        QPainter(this).fillRect(rect(), Qt::white);
        ++paints;
        painting = false;
    }
};

} // namespace

class TstAfterFirstPaint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsOnceAfterTheFirstPaint();
    void aWindowNeverShownNeverRunsIt();
};

void TstAfterFirstPaint::runsOnceAfterTheFirstPaint()
{
    CountingWidget widget;
    int runs = 0;
    int paintsSeen = -1;
    bool duringPaint = true;
    AfterFirstPaint::Watch(widget, [&] {
        ++runs;
        paintsSeen = widget.paints;
        duringPaint = widget.painting;
    });
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);

    widget.resize(200, 100);
    widget.show();
    QTRY_COMPARE(runs, 1);
    QVERIFY(paintsSeen >= 1);
    QVERIFY(!duringPaint);

    const int before = widget.paints;
    widget.repaint();
    widget.update();
    QTRY_VERIFY(widget.paints > before + 1);
    QCoreApplication::processEvents();
    QCOMPARE(runs, 1);
}

void TstAfterFirstPaint::aWindowNeverShownNeverRunsIt()
{
    int runs = 0;
    {
        CountingWidget widget;
        AfterFirstPaint::Watch(widget, [&] { ++runs; });
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);
}

QTEST_MAIN(TstAfterFirstPaint)
#include "tst_afterfirstpaint.moc"
