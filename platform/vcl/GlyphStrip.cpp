#include "platform/vcl/GlyphStrip.h"

#include "platform/vcl/ArtImage.h"

#include <QImage>
#include <QPixmap>

namespace {

QImage WithTransparentKey(QImage image)
{
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    const QRgb key = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0x00FFFFFF) == (key & 0x00FFFFFF))
                line[x] = 0;
        }
    }
    return image;
}

void AddCells(QIcon& icon, const QImage& strip, int numGlyphs, qreal ratio)
{
    if (strip.isNull() || numGlyphs < 1)
        return;
    const int cell = strip.width() / numGlyphs;
    const QImage keyed = WithTransparentKey(strip);
    auto cellAt = [&](int index) {
        QPixmap pixmap = QPixmap::fromImage(keyed.copy(index * cell, 0, cell, keyed.height()));
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    };
    icon.addPixmap(cellAt(0), QIcon::Normal);
    icon.addPixmap(cellAt(0), QIcon::Active);
    if (numGlyphs > 1)
        icon.addPixmap(cellAt(1), QIcon::Disabled);
}

} // namespace

QIcon LoadGlyphStrip(const QString& resource, int numGlyphs)
{
    QIcon icon;
    AddCells(icon, LoadArtImage(resource), numGlyphs, 1.0);
    AddCells(icon, LoadArtImage(AtTwoX(resource)), numGlyphs, 2.0);
    return icon;
}
