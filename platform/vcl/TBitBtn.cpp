/*
 * Implements a push button with an optional icon cut from a glyph strip, and window-wide key
 * shortcuts for its Default and Cancel roles. Clicks go through TControl::Click, so OnClick fires
 * through the application's guard. Shortcuts attach to whatever window() is when setDefault or
 * setCancel runs, so those setters take effect on the window the button sits in at that moment.
 */
#include "platform/vcl/TBitBtn.h"

#include "platform/vcl/GlyphStrip.h"

#include <QApplication>
#include <QShortcut>

TBitBtn::TBitBtn(QWidget* parent)
    : QPushButton(parent)
    , TControl(this)
{
    // Enter is handled by the explicit shortcuts below, not by Qt's auto-default, which would let
    // any focused button turn default.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Click(); });
}

void TBitBtn::setCaption(const QString& caption)
{
    setText(caption);
    // Setting the hint again reruns UpdateHint: a glyph-only button named by its hint "Open" loses
    // that name once setCaption("Open file") gives it text.
    if (!Hint().isEmpty())
        setHint(Hint());
}

void TBitBtn::setGlyph(const QString& resource)
{
    glyph_ = resource;
    LoadGlyph();
}

void TBitBtn::setNumGlyphs(int count)
{
    numGlyphs_ = count;
    LoadGlyph();
}

void TBitBtn::LoadGlyph()
{
    if (glyph_.isEmpty()) {
        setIcon({});
        return;
    }
    const QIcon icon = LoadGlyphStrip(glyph_, numGlyphs_);
    setIcon(icon);
    const QList<QSize> sizes = icon.availableSizes();
    // The first available size shows the glyph at its own size instead of the style's default icon
    // size.
    if (!sizes.isEmpty())
        setIconSize(sizes.front());
}

void TBitBtn::ApplyColor(const QColor& color)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Button, color);
    setPalette(palette);
}

void TBitBtn::PressFromShortcut()
{
    // The shortcuts are window-wide, so a hidden or disabled button must not be pressed by a key.
    if (!isEnabled() || !isVisible())
        return;
    click();
}

void TBitBtn::setDefault(bool isDefault)
{
    isDefault_ = isDefault;
    // Deleting null does nothing; clearing the old shortcuts keeps repeated setDefault(true) from
    // stacking two handlers on one key.
    delete enterShortcut_;
    delete returnShortcut_;
    enterShortcut_ = returnShortcut_ = nullptr;
    if (!isDefault)
        return;
    auto pressFocusedOrThis = [this] {
        // Enter presses the button that has the focus, if a button has it.
        if (auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
            focused && focused != this && focused->window() == window()) {
            focused->click();
            return;
        }
        PressFromShortcut();
    };
    // Keypad Enter and main Return are distinct keys in Qt, so each gets its own shortcut.
    enterShortcut_ = new QShortcut(
        QKeySequence(Qt::Key_Enter), window(), pressFocusedOrThis, Qt::WindowShortcut);
    returnShortcut_ = new QShortcut(
        QKeySequence(Qt::Key_Return), window(), pressFocusedOrThis, Qt::WindowShortcut);
}

void TBitBtn::setCancel(bool isCancel)
{
    isCancel_ = isCancel;
    delete escapeShortcut_;
    escapeShortcut_ = nullptr;
    if (isCancel)
        escapeShortcut_ = new QShortcut(
            QKeySequence(Qt::Key_Escape), window(), [this] { PressFromShortcut(); },
            Qt::WindowShortcut);
}
