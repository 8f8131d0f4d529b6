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
    resize(TextWidth(text()), QFontMetrics(font()).height());
}

int TLabel::TextWidth(const QString& text)
{
    if (text.isEmpty())
        return 0;
    if (const auto known = textWidths_.constFind(text); known != textWidths_.cend())
        return *known;
    constexpr qsizetype kMaxKnownTexts = 64;
    if (textWidths_.size() >= kMaxKnownTexts)
        textWidths_.clear();
    const int width = QFontMetrics(font()).horizontalAdvance(text);
    textWidths_.insert(text, width);
    return width;
}

void TLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        textWidths_.clear();
        FitToText();
    }
}

void TLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
}
