#pragma once

#include "platform/vcl/TControl.h"

#include <QWidget>

// A lowered box drawn as a groove: it frames other controls and takes no input.
class TBevel : public QWidget, public TControl {
    Q_OBJECT
public:
    VCL_CONTROL
    explicit TBevel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
