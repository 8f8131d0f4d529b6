#pragma once

namespace sonabel::core {

// What the scroll rule needs of a list that scrolls horizontally: the x of an item's left
// edge relative to the visible area (negative when left of it), and a scroll by pixels.
class HorizontalScroller {
public:
    virtual ~HorizontalScroller() = default;
    [[nodiscard]] virtual int ItemX(int index) const = 0;
    virtual void ScrollBy(int dx, int dy) = 0;
};

enum class ScrollOrder {
    RightEdgeFirst, // after stepping to the next item
    LeftEdgeFirst, // after stepping to the previous item
};

// Brings the item's left edge into view. `width` is the list's outer width, read once by the
// caller. Two checks of each edge, each reading the position afresh, so the second check
// sees what the first one's scroll did: right edge scrolls when x > width by x - width + 100,
// left edge scrolls when x < 0 by x.
void ApplyScrollRule(HorizontalScroller& list, int index, int width, ScrollOrder order);

} // namespace sonabel::core
