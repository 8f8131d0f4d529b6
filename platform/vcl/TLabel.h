#pragma once

#include "platform/vcl/TControl.h"

#include <QLabel>

// Static text. With AutoSize (the default) the label fits its width and height to its text,
// keeping its left edge. Its accessible name is its text, so it has none of its own.
class TLabel : public QLabel, public TControl {
    Q_OBJECT
public:
    VCL_CONTROL
    explicit TLabel(QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    [[nodiscard]] QString Caption() const { return text(); }
    void setAutoSize(bool autoSize);
    [[nodiscard]] bool AutoSize() const { return autoSize_; }
    void setAlignment(TAlignment alignment);
    [[nodiscard]] TAlignment Alignment() const { return alignment_; }
    // A label draws its own background only when given a colour of its own.
    void setTransparent(bool transparent) { setAutoFillBackground(!transparent); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FitToText();

    bool autoSize_ = true;
    TAlignment alignment_ = taLeftJustify;
};
