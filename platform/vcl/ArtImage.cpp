/*
 * Decodes PNG resources with libpng's simplified API after reading the whole file into memory.
 * LoadArtImage and ArtImageSize both start with BeginArtRead, which leaves png holding a started
 * read that the caller then finishes or frees. LoadArtIcon combines a resource and its @2x twin
 * into one icon.
 */
#include "platform/vcl/ArtImage.h"

#include <QFile>
#include <QPixmap>

#include <png.h>

#include <cstring>

namespace {

// Reads a PNG resource's header into png; its pixels are read from data, which must outlive png.
bool BeginArtRead(const QString& resource, QByteArray& data, png_image& png)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    return png_image_begin_read_from_memory(&png, data.constData(), std::size_t(data.size())) != 0;
}

} // namespace

QImage LoadArtImage(const QString& resource)
{
    QByteArray data;
    png_image png;
    if (!BeginArtRead(resource, data, png))
        return {};
    // BGRA in memory is QImage's ARGB32 on a little-endian machine, ARGB on a big-endian one.
    png.format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage image(int(png.width), int(png.height), QImage::Format_ARGB32);
    if (image.isNull()) {
        png_image_free(&png);
        return {};
    }
    // libpng writes the pixels straight into the QImage's buffer, using its bytesPerLine as the
    // row stride.
    if (!png_image_finish_read(&png, nullptr, image.bits(), int(image.bytesPerLine()), nullptr))
        return {};
    return image;
}

QSize ArtImageSize(const QString& resource)
{
    QByteArray data;
    png_image png;
    if (!BeginArtRead(resource, data, png))
        return {};
    const QSize size(int(png.width), int(png.height));
    png_image_free(&png);
    return size;
}

QString AtTwoX(const QString& resource)
{
    const qsizetype dot = resource.lastIndexOf(u'.');
    return dot < 0 ? resource + QStringLiteral("@2x")
                   : resource.left(dot) + QStringLiteral("@2x") + resource.mid(dot);
}

QIcon LoadArtIcon(const QString& resource)
{
    QIcon icon;
    for (const auto& [file, ratio] : { std::pair { resource, 1.0 }, { AtTwoX(resource), 2.0 } }) {
        QPixmap pixmap = QPixmap::fromImage(LoadArtImage(file));
        // A missing twin is skipped, so the icon may hold one pixmap or none.
        if (pixmap.isNull())
            continue;
        pixmap.setDevicePixelRatio(ratio);
        icon.addPixmap(pixmap);
    }
    return icon;
}
