#pragma once

#include "platform/vcl/TControl.h"

#include <QWidget>

// A container with an optional raised or lowered 3-D frame; its aligned children fill the
// area inside the frame.
class TPanel : public QWidget, public TControl {
    Q_OBJECT
public:
    VCL_CONTROL
    explicit TPanel(QWidget* parent = nullptr);

    void setBevelOuter(TBevelCut cut);
    void setBevelInner(TBevelCut cut);
    [[nodiscard]] TBevelCut BevelOuter() const { return bevelOuter_; }
    [[nodiscard]] TBevelCut BevelInner() const { return bevelInner_; }
    // The area inside the frame, in the panel's coordinates.
    [[nodiscard]] QRect ClientRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TBevelCut bevelOuter_ = bvRaised;
    TBevelCut bevelInner_ = bvNone;
};
