/*
 * Shows a picture loaded from a resource and turns a left-button press and release inside the
 * widget into a Click. setPicture loads the image and builds a pixmap for the screen's pixel
 * ratio. FitToPicture then resizes the widget when AutoSize is on, and paintEvent draws the pixmap
 * at the top-left corner.
 */
#include "platform/vcl/TImage.h"

#include "platform/vcl/ArtImage.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

TImage::TImage(QWidget* parent)
    : QWidget(parent)
    , TControl(this)
{ }

void TImage::setPicture(const QString& resource)
{
    picture_ = resource;
    const QImage base = LoadArtImage(resource);
    const qreal ratio = devicePixelRatioF();
    if (base.isNull())
        pixmap_ = QPixmap();
    else if (ratio <= 1.0)
        pixmap_ = QPixmap::fromImage(base);
    else // QIcon chooses between the 1x and the "@2x" file for a screen that scales.
        pixmap_ = LoadArtIcon(resource).pixmap(base.size(), ratio);
    FitToPicture();
    update();
}

void TImage::setAutoSize(bool autoSize)
{
    autoSize_ = autoSize;
    FitToPicture();
}

void TImage::FitToPicture()
{
    // A missing picture leaves the size alone. The logical size is used, so a 32x32 image on a
    // ratio-2 screen gives a 64x64 pixmap but a 32x32 widget.
    if (autoSize_ && !pixmap_.isNull())
        resize(pixmap_.deviceIndependentSize().toSize());
}

void TImage::paintEvent(QPaintEvent* /*event*/)
{
    if (pixmap_.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(QPoint(0, 0), pixmap_);
}

void TImage::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // The press must also have been the left button.
    const bool click = pressed_ && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        Click();
}
