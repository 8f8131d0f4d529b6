#include "platform/vcl/TLabel.h"

#include <QFontMetrics>
#include <QMouseEvent>

TLabel::TLabel(QWidget* parent)
    : QLabel(parent)
    , TControl(this)
{
    setTextFormat(Qt::PlainText);
    setAlignment(taLeftJustify);
}

void TLabel::setCaption(const QString& caption)
{
    setText(caption);
    FitToText();
}

void TLabel::setAutoSize(bool autoSize)
{
    autoSize_ = autoSize;
    FitToText();
}

void TLabel::setAlignment(TAlignment alignment)
{
    alignment_ = alignment;
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (alignment == taRightJustify)
        horizontal = Qt::AlignRight;
    else if (alignment == taCenter)
        horizontal = Qt::AlignHCenter;
    QLabel::setAlignment(horizontal | Qt::AlignTop);
}

void TLabel::FitToText()
{
    if (!autoSize_)
        return;
    const QFontMetrics metrics(font());
    const int width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    resize(width, metrics.height());
}

void TLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitToText();
}

void TLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
}
