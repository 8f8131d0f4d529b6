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
    if (!isVisible()) {
        fitPending_ = true;
        return;
    }
    Fit();
}

void TLabel::Fit()
{
    fitPending_ = false;
    // Only a text needs the font: the height of an empty label shows nowhere, and measuring
    // it would load a face at start-up for labels that are cleared before they are drawn.
    if (text().isEmpty()) {
        resize(0, height());
        return;
    }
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

void TLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    // Children are shown before their form's own show handler runs, and that handler often
    // sets the captions; the fit waits until it has.
    if (fitPending_)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (fitPending_)
                    Fit();
            },
            Qt::QueuedConnection);
}

void TLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
}
