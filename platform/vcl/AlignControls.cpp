/*
 * Positions the TControl children of a container and builds a Tab chain over a form. AlignControls
 * starts from the container's client rectangle and shrinks this free area as each aligned control
 * claims a strip along an edge. It then moves or stretches the unaligned controls by their
 * anchors, relative to their design-time bounds. ApplyTabOrder walks the control tree depth first,
 * sorting each level by TabOrder, and links consecutive focusable widgets.
 */
#include "platform/vcl/AlignControls.h"

#include "platform/vcl/TControl.h"
#include "platform/vcl/TPanel.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

std::vector<TControl*> ControlChildren(QWidget* container)
{
    std::vector<TControl*> controls;
    // Keeps only the children that are TControls and whose widget is a widget type.
    for (QObject* child : container->children()) {
        if (auto* control = dynamic_cast<TControl*>(child);
            control && control->Widget()->isWidgetType())
            controls.push_back(control);
    }
    return controls;
}

QRect ClientRect(QWidget* container)
{
    // A TPanel supplies its own client rectangle; any other container uses its full rect.
    if (auto* panel = dynamic_cast<TPanel*>(container))
        return panel->ClientRect();
    return container->rect();
}

void PlaceAligned(const std::vector<TControl*>& controls, QRect& free, VclEnums::TAlign align)
{
    for (TControl* control : controls) {
        if (control->Align() != align)
            continue;
        QWidget* widget = control->Widget();
        const QSize size = widget->size();
        switch (align) {
        case VclEnums::alTop:
            widget->setGeometry(free.left(), free.top(), free.width(), size.height());
            // Each strip takes its height off the top: with free starting at 0, a control 30 high
            // leaves free starting at 30.
            free.setTop(free.top() + size.height());
            break;
        case VclEnums::alBottom:
            widget->setGeometry(
                free.left(), free.bottom() + 1 - size.height(), free.width(), size.height());
            free.setBottom(free.bottom() - size.height());
            break;
        case VclEnums::alLeft:
            widget->setGeometry(free.left(), free.top(), size.width(), free.height());
            free.setLeft(free.left() + size.width());
            break;
        case VclEnums::alRight:
            widget->setGeometry(
                free.right() + 1 - size.width(), free.top(), size.width(), free.height());
            free.setRight(free.right() - size.width());
            break;
        case VclEnums::alClient:
            // alClient takes all that is left without shrinking it, so several client controls
            // would overlap.
            widget->setGeometry(free);
            break;
        case VclEnums::alNone:
            break;
        }
    }
}

void PlaceAnchored(TControl* control, QSize parentSize)
{
    const QRect design = control->DesignBounds();
    const QSize designParent = control->DesignParentSize();
    const unsigned anchors = control->Anchors();
    // The control stays where it is when its design bounds or design parent size are invalid, or
    // when it has neither a right nor a bottom anchor.
    if (!design.isValid() || !designParent.isValid() || (anchors & (akRight | akBottom)) == 0)
        return;
    const int dw = parentSize.width() - designParent.width();
    const int dh = parentSize.height() - designParent.height();
    // Only the anchored dimension moves: a control that sizes itself keeps its own size.
    QRect bounds = control->Widget()->geometry();
    if ((anchors & akRight) != 0) {
        if ((anchors & akLeft) != 0)
            bounds.setWidth(design.width() + dw);
        else
            bounds.moveLeft(design.left() + dw);
    }
    if ((anchors & akBottom) != 0) {
        if ((anchors & akTop) != 0)
            bounds.setHeight(design.height() + dh);
        else
            bounds.moveTop(design.top() + dh);
    }
    // Sets the geometry only when it changed, so an unchanged control gets no call.
    if (bounds != control->Widget()->geometry())
        control->Widget()->setGeometry(bounds);
}

void CollectTabChain(QWidget* container, std::vector<QWidget*>& chain)
{
    std::vector<TControl*> controls = ControlChildren(container);
    // The sort is stable, so controls with equal TabOrder keep their creation order.
    std::stable_sort(controls.begin(), controls.end(),
        [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (TControl* control : controls) {
        QWidget* widget = control->Widget();
        if (widget->focusPolicy() & Qt::TabFocus)
            chain.push_back(widget);
        // Recurses into every control, focusable or not, so the children of a container without
        // focus still join the chain.
        CollectTabChain(widget, chain);
    }
}

} // namespace

void AlignControls(QWidget* container)
{
    const std::vector<TControl*> controls = ControlChildren(container);
    QRect free = ClientRect(container);
    for (auto align : { VclEnums::alTop, VclEnums::alBottom, VclEnums::alLeft, VclEnums::alRight,
             VclEnums::alClient })
        PlaceAligned(controls, free, align);
    for (TControl* control : controls) {
        if (control->Align() == VclEnums::alNone)
            PlaceAnchored(control, container->size());
    }
}

void ApplyTabOrder(QWidget* form)
{
    std::vector<QWidget*> chain;
    CollectTabChain(form, chain);
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}
