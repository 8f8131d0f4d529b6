#include "platform/vcl/TBevel.h"

#include <QPainter>

TBevel::TBevel(QWidget* parent)
    : QWidget(parent)
    , TControl(this)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBevel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // A lowered box: a dark outline with a light one inside it, offset by a pixel.
    const QRect outer = rect().adjusted(0, 0, -1, -1);
    painter.setPen(ToQColor(clBtnShadow));
    painter.drawRect(outer.adjusted(0, 0, -1, -1));
    painter.setPen(ToQColor(clBtnHighlight));
    painter.drawRect(outer.adjusted(1, 1, 0, 0));
}
