/*
 * Paints a one-pixel bevel in the system highlight and shadow colours, swapping them for a lowered
 * bevel.
 */
#include "platform/vcl/Bevel3D.h"

#include "platform/vcl/VclTypes.h"

#include <QPainter>

QRect DrawBevel3D(QPainter& painter, const QRect& rect, BevelKind kind)
{
    const QColor light = ToQColor(VclEnums::clBtnHighlight);
    const QColor dark = ToQColor(VclEnums::clBtnShadow);
    const QColor topLeft = kind == BevelKind::Raised ? light : dark;
    const QColor bottomRight = kind == BevelKind::Raised ? dark : light;
    painter.setPen(topLeft);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
    // Insets by one pixel on each side: 0,0 10×10 becomes 1,1 8×8.
    return rect.adjusted(1, 1, -1, -1);
}
