#include "platform/vcl/TLabel.h"

#include "platform/vcl/TForm.h"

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
    if (const auto* form = dynamic_cast<const TForm*>(window()); form && form->IsLoading()) {
        fitPending_ = true;
        return;
    }
    FitNow();
}

void TLabel::FitNow()
{
    fitPending_ = false;
    if (autoSize_)
        resize(TextWidth(text()), QFontMetrics(font()).height());
}

void TLabel::FinishLoading()
{
    if (fitPending_)
        FitNow();
}

bool TLabel::event(QEvent* event)
{
    // A form that never says it is loaded still shows its labels fitted.
    if (event->type() == QEvent::Polish && fitPending_)
        FitNow();
    return QLabel::event(event);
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
