/*
 * Implements the shared control properties by writing them onto the wrapped widget: hint to
 * tooltip and accessible name, tab stop to focus policy, colours to palette roles, font settings
 * to its QFont. Align, anchors and colours are also stored, while font name, height and style are
 * read back from the widget's font.
 */
#include "platform/vcl/TControl.h"

#include "platform/vcl/JapaneseFaces.h"
#include "platform/vcl/TApplication.h"

TControl::TControl(QWidget* self)
    : self_(self)
{ }

void TControl::setAlign(TAlign align)
{
    align_ = align;
}

void TControl::setHint(const QString& hint)
{
    hint_ = hint;
    UpdateHint();
}

void TControl::setShowHint(bool show)
{
    showHint_ = show;
    UpdateHint();
}

void TControl::UpdateHint()
{
    // The hint stays stored while ShowHint is off, so turning ShowHint on later brings the tooltip
    // back.
    self_->setToolTip(showHint_ ? hint_ : QString());
    // A button that gains a caption after its hint is named by the caption again.
    self_->setAccessibleName(NamedByHint() ? hint_ : QString());
}

void TControl::setTabStop(bool stop)
{
    tabStop_ = stop;
    // Without a tab stop the control can still take focus by click; subclasses choose the policy
    // used when tabbing is on.
    self_->setFocusPolicy(stop ? TabStopPolicy() : Qt::ClickFocus);
}

void TControl::setColor(TColor color)
{
    color_ = color;
    ApplyColor(ToQColor(color));
}

void TControl::ApplyColor(const QColor& color)
{
    QPalette palette = self_->palette();
    // Window, Base and Button all get the colour so it reaches whichever role the widget paints
    // its background with.
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    palette.setColor(QPalette::Button, color);
    self_->setPalette(palette);
    self_->setAutoFillBackground(true);
}

void TControl::setFontName(const QString& family)
{
    QFont font = self_->font();
    // The face itself, not a name Qt would first look for in vain and then substitute: that
    // search asks fontconfig for fallbacks of a family no font has, once per name.
    font.setFamilies({ japanesefaces::FaceFor(family) });
    self_->setFont(font);
}

void TControl::setFontHeight(int pixels)
{
    QFont font = self_->font();
    font.setPixelSize(pixels);
    self_->setFont(font);
}

void TControl::setFontColor(TColor color)
{
    fontColor_ = color;
    QPalette palette = self_->palette();
    const QColor qcolor = ToQColor(color);
    // All three text roles are set so every kind of widget draws its text in the colour.
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::ButtonText, QPalette::Text })
        palette.setColor(role, qcolor);
    self_->setPalette(palette);
}

void TControl::setFontStyle(unsigned styles)
{
    QFont font = self_->font();
    // Each bit is set or cleared on its own: fsBold|fsItalic also turns underline and strikeout
    // off.
    font.setBold((styles & fsBold) != 0);
    font.setItalic((styles & fsItalic) != 0);
    font.setUnderline((styles & fsUnderline) != 0);
    font.setStrikeOut((styles & fsStrikeOut) != 0);
    self_->setFont(font);
}

QString TControl::FontName() const
{
    return japanesefaces::NameOfFace(self_->font().family());
}

int TControl::FontHeight() const
{
    // Qt reports -1 when the font's size was given in points rather than pixels.
    return self_->font().pixelSize();
}

unsigned TControl::FontStyle() const
{
    const QFont font = self_->font();
    return (font.bold() ? fsBold : 0u) | (font.italic() ? fsItalic : 0u)
        | (font.underline() ? fsUnderline : 0u) | (font.strikeOut() ? fsStrikeOut : 0u);
}

void TControl::RecordDesignBounds()
{
    designBounds_ = self_->geometry();
    // Without a parent, designParentSize_ keeps its earlier value, which starts as an invalid
    // size.
    if (const QWidget* parent = self_->parentWidget())
        designParentSize_ = parent->size();
}

void TControl::Click()
{
    if (OnClick)
        TApplication::Fire(OnClick, self_);
}
