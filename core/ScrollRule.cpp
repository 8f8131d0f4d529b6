/*
 * Scrolls a horizontal list so that an item's left edge comes into view. The step direction picks
 * which edge is checked first.
 */
#include "core/ScrollRule.h"

namespace sonabel::core {
namespace {

void CheckRightEdge(HorizontalScroller& list, int index, int width)
{
    const int x = list.ItemX(index);
    // Example: width 300 and x 350 scroll by 150, leaving the edge at 200, so a second check
    // scrolls again only if the list moved less.
    if (x > width)
        list.ScrollBy(x - width + 100, 0);
}

void CheckLeftEdge(HorizontalScroller& list, int index)
{
    const int x = list.ItemX(index);
    // Scrolling by the negative x brings the left edge to 0, as far as the list can scroll.
    if (x < 0)
        list.ScrollBy(x, 0);
}

} // namespace

void ApplyScrollRule(HorizontalScroller& list, int index, int width, ScrollOrder order)
{
    if (order == ScrollOrder::RightEdgeFirst) {
        CheckRightEdge(list, index, width);
        CheckRightEdge(list, index, width);
        CheckLeftEdge(list, index);
        CheckLeftEdge(list, index);
    } else {
        CheckLeftEdge(list, index);
        CheckLeftEdge(list, index);
        CheckRightEdge(list, index, width);
        CheckRightEdge(list, index, width);
    }
}

} // namespace sonabel::core
