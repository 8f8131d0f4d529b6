#pragma once

#include "platform/vcl/TControl.h"

#include <QHash>
#include <QLabel>

// Static text. With AutoSize (the default) the label fits its width and height to its text,
// keeping its left edge; with no text it is zero wide and keeps its height. A label not yet on
// screen is fitted once it is shown, so a caption replaced before that (a form's design-time
// text) never loads its font. Its accessible name is its text, so it has none of its own.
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
    void showEvent(QShowEvent* event) override;

private:
    void FitToText();
    void Fit();
    [[nodiscard]] int TextWidth(const QString& text);

    bool autoSize_ = true;
    bool fitPending_ = false;
    // Shaping a text costs more than the rest of a caption change; a label shows few texts
    // over and over (the info labels, the status label), so each is measured once per font.
    QHash<QString, int> textWidths_;
    TAlignment alignment_ = taLeftJustify;
};
