/*
 * Draws a panel's outer bevel, then its inner one, each one pixel wide, and lays the aligned
 * children out again on every resize. ClientRect insets by the same widths that paintEvent steps
 * in. An outer raised bevel with an inner lowered one gives a 2-pixel inset on each side. A left
 * release inside the panel fires Click.
 */
#include "platform/vcl/TPanel.h"

#include "platform/vcl/AlignControls.h"
#include "platform/vcl/Bevel3D.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

int BevelWidth(VclEnums::TBevelCut cut)
{
    return cut == VclEnums::bvNone ? 0 : 1;
}

} // namespace

TPanel::TPanel(QWidget* parent)
    : QWidget(parent)
    , TControl(this)
{
    // A panel can hold the focus when given it, but Tab passes it by.
    setFocusPolicy(Qt::NoFocus);
}

void TPanel::setBevelOuter(TBevelCut cut)
{
    bevelOuter_ = cut;
    update();
}

void TPanel::setBevelInner(TBevelCut cut)
{
    bevelInner_ = cut;
    update();
}

QRect TPanel::ClientRect() const
{
    const int inset = BevelWidth(bevelOuter_) + BevelWidth(bevelInner_);
    return rect().adjusted(inset, inset, -inset, -inset);
}

void TPanel::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    QRect frame = rect();
    // Each raised or lowered bevel returns the rectangle inside it. bvSpace steps in one pixel
    // without drawing, so the inner cut always lies within the outer one.
    for (TBevelCut cut : { bevelOuter_, bevelInner_ }) {
        if (cut == bvRaised || cut == bvLowered)
            frame = DrawBevel3D(
                painter, frame, cut == bvRaised ? BevelKind::Raised : BevelKind::Lowered);
        else if (cut == bvSpace)
            frame = frame.adjusted(1, 1, -1, -1);
    }
}

void TPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AlignControls(this);
}

void TPanel::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
}
