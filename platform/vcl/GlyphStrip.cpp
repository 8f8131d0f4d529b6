#include "platform/vcl/GlyphStrip.h"

#include "platform/vcl/ArtImage.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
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

// The strip's cells are cut the first time a size of them is drawn, and the "@2x" strip only
// when a screen that scales asks for it: a button's glyph costs its window's start nothing
// but the normal cell it shows, and a button made and not yet shown costs nothing at all. The
// cells made go into a plain icon, which then chooses among them as it always would.
class GlyphStripEngine : public QIconEngine {
public:
    GlyphStripEngine(QString resource, int numGlyphs)
        : resource_(std::move(resource))
        , numGlyphs_(numGlyphs)
    {
        for (const auto& [file, ratio] : { std::pair { resource_, 1 }, { AtTwoX(resource_), 2 } }) {
            const QSize strip = ArtImageSize(file);
            if (!strip.isEmpty() && numGlyphs_ >= 1)
                sizes_[ratio - 1] = QSize(strip.width() / numGlyphs_, strip.height());
        }
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Cut(painter->device() ? painter->device()->devicePixelRatio() : 1.0);
        cells_.paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels, as QIcon asks.
    QPixmap scaledPixmap(
        const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        Cut(scale);
        return cells_.pixmap(size / scale, scale, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        Cut(1.0);
        return cells_.actualSize(size, mode, state);
    }

    // As the plain icon of every cell would list them, without cutting any.
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        QList<QSize> sizes;
        const bool drawn = mode == QIcon::Normal || mode == QIcon::Active
            || (mode == QIcon::Disabled && numGlyphs_ > 1);
        if (!drawn || state != QIcon::Off)
            return sizes;
        for (int k = 0; k < 2; ++k) {
            if (!sizes_[k].isEmpty())
                sizes << sizes_[k] * (k + 1);
        }
        return sizes;
    }

    bool isNull() override { return sizes_[0].isEmpty() && sizes_[1].isEmpty(); }
    QString key() const override { return QStringLiteral("GlyphStrip"); }
    QIconEngine* clone() const override { return new GlyphStripEngine(resource_, numGlyphs_); }

private:
    void Cut(qreal scale)
    {
        if (!cut_[0]) {
            cut_[0] = true;
            AddCells(cells_, LoadArtImage(resource_), numGlyphs_, 1.0);
        }
        if (scale > 1.0 && !cut_[1]) {
            cut_[1] = true;
            AddCells(cells_, LoadArtImage(AtTwoX(resource_)), numGlyphs_, 2.0);
        }
    }

    QString resource_;
    int numGlyphs_;
    QSize sizes_[2]; // of a cell of the strip and of its "@2x" twin
    bool cut_[2] = { false, false };
    QIcon cells_;
};

} // namespace

QIcon LoadGlyphStrip(const QString& resource, int numGlyphs)
{
    auto* engine = new GlyphStripEngine(resource, numGlyphs);
    if (engine->isNull()) {
        delete engine;
        return {};
    }
    return QIcon(engine);
}
