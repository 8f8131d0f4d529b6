#pragma once

#include "platform/vcl/TControl.h"

#include <QPushButton>

class QShortcut;

// A push button with an optional glyph strip left of its caption. Default makes Enter press
// it and Cancel makes Esc press it, wherever the focus is in its window (unless the focus is
// on another button, which Enter then presses).
class TBitBtn : public QPushButton, public TControl {
    Q_OBJECT
public:
    VCL_CONTROL
    explicit TBitBtn(QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    [[nodiscard]] QString Caption() const { return text(); }
    void setGlyph(const QString& resource);
    [[nodiscard]] QString Glyph() const { return glyph_; }
    void setNumGlyphs(int count);
    [[nodiscard]] int NumGlyphs() const { return numGlyphs_; }
    void setDefault(bool isDefault);
    [[nodiscard]] bool Default() const { return isDefault_; }
    void setCancel(bool isCancel);
    [[nodiscard]] bool Cancel() const { return isCancel_; }

protected:
    [[nodiscard]] bool NamedByHint() const override { return text().isEmpty(); }
    [[nodiscard]] QPalette::ColorRole TextRole() const override { return QPalette::ButtonText; }
    void ApplyColor(const QColor& color) override;

private:
    void LoadGlyph();
    void PressFromShortcut();

    QString glyph_;
    int numGlyphs_ = 2;
    bool isDefault_ = false;
    bool isCancel_ = false;
    QShortcut* enterShortcut_ = nullptr;
    QShortcut* returnShortcut_ = nullptr;
    QShortcut* escapeShortcut_ = nullptr;
};
