/*
 * Checks ApplyScrollRule, which scrolls a list horizontally so an item's x position comes back
 * between 0 and a limit set by the given width. The rows fit a rule that checks one edge twice and
 * then the other twice, in the order ScrollOrder asks, reading the item's x once per check for
 * four reads. When x is above the width it asks to scroll by x - width + 100, and when x is below
 * 0 it asks to scroll by x. FakeList can move less than asked, which shows how the repeated checks
 * react.
 */
#include "core/ScrollRule.h"

#include <QTest>

using namespace sonabel::core;

namespace {

// One item in a list that scrolls by percent of what is asked (100: exactly the amount), and
// counts how often its position is read.
class FakeList final : public HorizontalScroller {
public:
    // percentMoved scales each scroll: at 50, a request of 300 moves the item 150.
    FakeList(int itemX, int percentMoved)
        : itemX_(itemX)
        , percentMoved_(percentMoved)
    { }

    [[nodiscard]] int ItemX(int index) const override
    {
        ++reads_;
        lastIndex_ = index;
        return itemX_;
    }

    void ScrollBy(int dx, int dy) override
    {
        requests_ << dx;
        dys_ << dy;
        // E.g. a request of -40 at 50 percent gives -2000 / 100 = -20 and moves the item from -40
        // to -20.
        itemX_ -= dx * percentMoved_ / 100;
    }

    int itemX_;
    int percentMoved_;
    // Mutable so the const ItemX can count reads and keep the index it was asked for.
    mutable int reads_ = 0;
    mutable int lastIndex_ = -1;
    QList<int> requests_;
    QList<int> dys_;
};

} // namespace

class TestScrollRule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rule_data()
    {
        QTest::addColumn<bool>("rightFirst");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("percentMoved");
        QTest::addColumn<QList<int>>("requests");
        QTest::addColumn<int>("finalX");

        QTest::newRow("next, x > w: scrolls x-w+100, item ends at w-100")
            << true << 500 << 300 << 100 << QList<int> { 300 } << 200;
        QTest::newRow("next, x = w: strict, no scroll")
            << true << 300 << 300 << 100 << QList<int> {} << 300;
        QTest::newRow("next, x = 0: strict, no scroll")
            << true << 0 << 300 << 100 << QList<int> {} << 0;
        QTest::newRow("next, x < 0: scrolls by x, item ends at 0")
            << true << -40 << 300 << 100 << QList<int> { -40 } << 0;
        QTest::newRow("previous, x > w: scrolls x-w+100")
            << false << 500 << 300 << 100 << QList<int> { 300 } << 200;
        QTest::newRow("previous, x = w: no scroll")
            << false << 300 << 300 << 100 << QList<int> {} << 300;
        QTest::newRow("previous, x = 0: no scroll")
            << false << 0 << 300 << 100 << QList<int> {} << 0;
        QTest::newRow("previous, x < 0: scrolls by x")
            << false << -40 << 300 << 100 << QList<int> { -40 } << 0;
        // Right first: 80 > 50 scrolls 130 to x = -50, and the second right check passes. The
        // first left check then scrolls -50 back to 0.
        QTest::newRow("next, narrow list: left checks see the right scroll's overshoot")
            << true << 80 << 50 << 100 << QList<int> { 130, -50 } << 0;
        QTest::newRow("previous, narrow list: the overshoot of the last checks stays")
            << false << 80 << 50 << 100 << QList<int> { 130 } << -50;
        // 300 moves the item only 150, to 350, which is still above 300, so the second check asks
        // 150 more and the item ends at 275.
        QTest::newRow("next, list moves half: the second right check scrolls again")
            << true << 500 << 300 << 50 << QList<int> { 300, 150 } << 275;
        QTest::newRow("previous, list moves half: the second left check scrolls again")
            << false << -40 << 300 << 50 << QList<int> { -40, -20 } << -10;
        QTest::newRow("next, list does not move: both right checks ask the same")
            << true << 500 << 300 << 0 << QList<int> { 300, 300 } << 500;
    }
    void rule()
    {
        QFETCH(bool, rightFirst);
        QFETCH(int, x);
        QFETCH(int, width);
        QFETCH(int, percentMoved);
        QFETCH(QList<int>, requests);
        QFETCH(int, finalX);
        FakeList list(x, percentMoved);
        // Index 7 has no special meaning; the test checks that it reaches ItemX unchanged and that
        // every scroll has dy 0.
        ApplyScrollRule(
            list, 7, width, rightFirst ? ScrollOrder::RightEdgeFirst : ScrollOrder::LeftEdgeFirst);
        QCOMPARE(list.requests_, requests);
        QCOMPARE(list.itemX_, finalX);
        QCOMPARE(list.reads_, 4);
        QCOMPARE(list.lastIndex_, 7);
        for (int dy : list.dys_)
            QCOMPARE(dy, 0);
    }
};

QTEST_APPLESS_MAIN(TestScrollRule)
#include "tst_scrollrule.moc"
