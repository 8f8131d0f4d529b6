/*
 * Plain push button whose clicks fire OnClick through TControl::Click.
 */
#include "platform/vcl/TButton.h"

TButton::TButton(QWidget* parent)
    : QPushButton(parent)
    , TControl(this)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Click(); });
}
