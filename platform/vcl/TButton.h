/*
 * Declares a push button that maps Caption to its text and takes font colour through the
 * ButtonText role, sharing every other property with TControl.
 */
#pragma once

#include "platform/vcl/TControl.h"

#include <QPushButton>

// A plain push button.
class TButton : public QPushButton, public TControl {
    Q_OBJECT
public:
    VCL_CONTROL
    explicit TButton(QWidget* parent = nullptr);

    void setCaption(const QString& caption) { setText(caption); }
    [[nodiscard]] QString Caption() const { return text(); }

protected:
    [[nodiscard]] QPalette::ColorRole TextRole() const override { return QPalette::ButtonText; }
};
