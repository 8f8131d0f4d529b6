#pragma once

#include "platform/vcl/TControl.h"

#include <QPixmap>
#include <QWidget>

// Shows a picture; with AutoSize it takes the picture's size. A click fires OnClick.
class TImage : public QWidget, public TControl {
    Q_OBJECT
public:
    VCL_CONTROL
    explicit TImage(QWidget* parent = nullptr);

    // A resource path; Qt picks the "@2x" file on screens that scale by two.
    void setPicture(const QString& resource);
    [[nodiscard]] QString Picture() const { return picture_; }
    [[nodiscard]] const QPixmap& Pixmap() const { return pixmap_; }
    void setAutoSize(bool autoSize);
    [[nodiscard]] bool AutoSize() const { return autoSize_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void FitToPicture();

    QString picture_;
    QPixmap pixmap_;
    bool autoSize_ = false;
    bool pressed_ = false;
};
