/*
 * Checks the pictures named by ArtPaths and their "@2x" twins. Every picture and its twin must
 * have their sizes, the sixteen-colour pictures may use only kClassicPalette, and the glyph strips
 * must mask cleanly by their bottom-left pixel. Each 2x twin must be drawn anew, not enlarged, and
 * QIcon must pick the twin when scaled. The banner must run from green to blue with dark
 * lettering, and the icon's corners must be transparent. main sets QT_SCALE_FACTOR before the
 * QGuiApplication is built, which the QIcon rows rely on. Pictures are converted to ARGB32, so
 * pixel() compares whole colours, alpha included.
 */
#include "resources/ArtPaths.h"

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QTest>

#include <vector>

using sonabel::art::Glyph;

namespace {

// Sixteen opaque colours; an opaque pixel passes only when it equals one of them exactly.
const QList<QRgb> kClassicPalette = {
    0xFF000000,
    0xFF800000,
    0xFF008000,
    0xFF808000,
    0xFF000080,
    0xFF800080,
    0xFF008080,
    0xFFC0C0C0,
    0xFF808080,
    0xFFFF0000,
    0xFF00FF00,
    0xFFFFFF00,
    0xFF0000FF,
    0xFFFF00FF,
    0xFF00FFFF,
    0xFFFFFFFF,
};
// Grey and white are the colours the disabled half of a strip is drawn in.
constexpr QRgb kGrey = 0xFF808080;
constexpr QRgb kWhite = 0xFFFFFFFF;

QString twoTimes(const QString& path)
{
    QString out = path;
    return out.replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
}

// After the conversion pixel() gives alpha and colour the same way whatever the file stores; a
// missing file stays a null image.
QImage load(const QString& path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// Compares as shown on screen: a fully transparent pixel is the same whatever its colour.
QImage premultiplied(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Background pixels that cannot be reached from the edge of [left, right) through other
// background pixels lie inside the drawing: the drawing then uses the transparent colour.
int enclosedBackground(const QImage& image, int left, int right, QRgb background)
{
    // x runs from 0 within the column range and is shifted by left only when a pixel is read.
    const int width = right - left;
    const int height = image.height();
    // One flag per pixel of the range, marked as soon as it is reached.
    std::vector<char> seen(static_cast<std::size_t>(width * height), 0);
    std::vector<QPoint> todo;
    // Pixels off the range or not of the background colour stop the fill; marking before queueing
    // keeps any pixel from being queued twice.
    auto push = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        char& mark = seen[static_cast<std::size_t>(y * width + x)];
        if (mark || image.pixel(left + x, y) != background)
            return;
        mark = 1;
        todo.emplace_back(x, y);
    };
    // Seeds the fill with every background pixel on the four edges of the range.
    for (int x = 0; x < width; ++x) {
        push(x, 0);
        push(x, height - 1);
    }
    for (int y = 0; y < height; ++y) {
        push(0, y);
        push(width - 1, y);
    }
    // Depth-first with an explicit stack, so a large background area cannot run the call stack
    // out.
    while (!todo.empty()) {
        const QPoint p = todo.back();
        todo.pop_back();
        push(p.x() + 1, p.y());
        push(p.x() - 1, p.y());
        push(p.x(), p.y() + 1);
        push(p.x(), p.y() - 1);
    }
    // Counts background pixels the fill never reached; a one-pixel background hole ringed by the
    // drawing counts 1.
    int enclosed = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!seen[static_cast<std::size_t>(y * width + x)]
                && image.pixel(left + x, y) == background)
                ++enclosed;
    return enclosed;
}

} // namespace

class TestArt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void picturesHaveTheirSizes_data();
    void picturesHaveTheirSizes();
    void sixteenColourPicturesUseTheClassicPalette_data();
    void sixteenColourPicturesUseTheClassicPalette();
    void glyphStripsMaskByTheirBottomLeftPixel_data();
    void glyphStripsMaskByTheirBottomLeftPixel();
    void twoTimesPicturesAreDrawnNotEnlarged_data();
    void twoTimesPicturesAreDrawnNotEnlarged();
    void iconLoadingPicksTheVersionForTheScreen_data();
    void iconLoadingPicksTheVersionForTheScreen();
    void bannerRunsFromGreenToBlueWithBlackLettering_data();
    void bannerRunsFromGreenToBlueWithBlackLettering();
    void iconBackgroundIsTransparent_data();
    void iconBackgroundIsTransparent();
};

// Sizes at 1x; the twin is checked for double each side.
void TestArt::picturesHaveTheirSizes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("icon is 32x32") << sonabel::art::iconPath() << QSize(32, 32);
    QTest::newRow("banner is 289x25") << sonabel::art::bannerPath() << QSize(289, 25);
    // A strip holds two glyphs side by side, normal and disabled, so it is twice a glyph's width:
    // 2 x 16 = 32.
    QTest::newRow("previous strip is two 16x16 glyphs")
        << sonabel::art::glyphPath(Glyph::Prev) << QSize(32, 16);
    QTest::newRow("next strip is two 16x16 glyphs")
        << sonabel::art::glyphPath(Glyph::Next) << QSize(32, 16);
    QTest::newRow("copy strip is two 16x16 glyphs")
        << sonabel::art::glyphPath(Glyph::Copy) << QSize(32, 16);
    QTest::newRow("delete strip is two 16x16 glyphs")
        << sonabel::art::glyphPath(Glyph::Delete) << QSize(32, 16);
    QTest::newRow("OK strip is two 18x18 glyphs")
        << sonabel::art::glyphPath(Glyph::Ok) << QSize(36, 18);
    QTest::newRow("cancel strip is two 18x18 glyphs")
        << sonabel::art::glyphPath(Glyph::Cancel) << QSize(36, 18);
}

// A missing file loads as a null image, reported with its path before any size is compared.
void TestArt::picturesHaveTheirSizes()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QImage normal(path);
    QVERIFY2(!normal.isNull(), qPrintable(path));
    QCOMPARE(normal.size(), size);
    const QImage doubled(twoTimes(path));
    QVERIFY2(!doubled.isNull(), qPrintable(twoTimes(path)));
    // Exactly double on both sides: the 36x18 OK strip needs a 72x36 twin.
    QCOMPARE(doubled.size(), size * 2);
}

void TestArt::sixteenColourPicturesUseTheClassicPalette_data()
{
    QTest::addColumn<QString>("path");
    const QList<QPair<const char*, QString>> pictures = {
        { "icon", sonabel::art::iconPath() },
        { "previous", sonabel::art::glyphPath(Glyph::Prev) },
        { "next", sonabel::art::glyphPath(Glyph::Next) },
        { "copy", sonabel::art::glyphPath(Glyph::Copy) },
        { "delete", sonabel::art::glyphPath(Glyph::Delete) },
        { "OK", sonabel::art::glyphPath(Glyph::Ok) },
        { "cancel", sonabel::art::glyphPath(Glyph::Cancel) },
    };
    // Every picture except the banner, at 1x and 2x; addRow puts the picture's name into the row
    // name.
    for (const auto& [name, path] : pictures) {
        QTest::addRow("%s at 1x has only classic colours", name) << path;
        QTest::addRow("%s at 2x has only classic colours", name) << twoTimes(path);
    }
}

void TestArt::sixteenColourPicturesUseTheClassicPalette()
{
    QFETCH(QString, path);
    const QImage image = load(path);
    QVERIFY(!image.isNull());
    QSet<QRgb> used;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Fully transparent pixels are background and are not checked; any other alpha than 0
            // or 255 fails.
            if (qAlpha(pixel) == 0)
                continue;
            QVERIFY2(qAlpha(pixel) == 255,
                qPrintable(QStringLiteral("half-transparent pixel at %1,%2").arg(x).arg(y)));
            QVERIFY2(kClassicPalette.contains(pixel),
                qPrintable(QStringLiteral("colour %1 at %2,%3").arg(pixel, 8, 16).arg(x).arg(y)));
            used.insert(pixel);
        }
    }
    // Counts distinct opaque colours; at least three are needed.
    QVERIFY2(used.size() >= 3, "a picture of one or two colours is not a drawing");
}

void TestArt::glyphStripsMaskByTheirBottomLeftPixel_data()
{
    QTest::addColumn<QString>("path");
    const QList<QPair<const char*, Glyph>> glyphs = {
        { "previous", Glyph::Prev },
        { "next", Glyph::Next },
        { "copy", Glyph::Copy },
        { "delete", Glyph::Delete },
        { "OK", Glyph::Ok },
        { "cancel", Glyph::Cancel },
    };
    for (const auto& [name, glyph] : glyphs) {
        QTest::addRow("%s at 1x", name) << sonabel::art::glyphPath(glyph);
        QTest::addRow("%s at 2x", name) << twoTimes(sonabel::art::glyphPath(glyph));
    }
}

void TestArt::glyphStripsMaskByTheirBottomLeftPixel()
{
    QFETCH(QString, path);
    const QImage strip = load(path);
    QVERIFY(!strip.isNull());
    // The bottom-left pixel sets the background colour; half splits normal (left) from disabled
    // (right). For the 36x18 OK strip half is 18, and pixels (0,17) and (18,17) must match.
    const QRgb background = strip.pixel(0, strip.height() - 1);
    const int half = strip.width() / 2;

    // Both corners of each glyph along the bottom are background, so the mask cuts both cleanly.
    QCOMPARE(strip.pixel(half, strip.height() - 1), background);
    // A background of grey or white would mask away the colours the disabled glyph is drawn in.
    QVERIFY2(
        background != kGrey && background != kWhite, "the disabled glyph's colours would vanish");

    QSet<QRgb> normalColours;
    QSet<QRgb> disabledColours;
    for (int y = 0; y < strip.height(); ++y) {
        for (int x = 0; x < strip.width(); ++x) {
            const QRgb pixel = strip.pixel(x, y);
            // Every non-background pixel is sorted by the half it lies in.
            if (pixel != background)
                (x < half ? normalColours : disabledColours).insert(pixel);
        }
    }
    QVERIFY2(!normalColours.isEmpty(), "the normal glyph is empty");
    QVERIFY2(!disabledColours.isEmpty(), "the disabled glyph is empty");
    // The normal glyph needs at least one colour besides grey and white; the disabled glyph may
    // use nothing else.
    QVERIFY2(!(normalColours - QSet<QRgb> { kGrey, kWhite }).isEmpty(),
        "the normal glyph has no colour");
    QCOMPARE((disabledColours - QSet<QRgb> { kGrey, kWhite }), QSet<QRgb>());
    // Only the normal glyph: the disabled one drops white areas to the background on
    // purpose, so its outlines may ring transparent holes.
    QCOMPARE(enclosedBackground(strip, 0, half, background), 0);
}

void TestArt::twoTimesPicturesAreDrawnNotEnlarged_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("icon") << sonabel::art::iconPath();
    QTest::newRow("banner") << sonabel::art::bannerPath();
    QTest::newRow("previous") << sonabel::art::glyphPath(Glyph::Prev);
    QTest::newRow("next") << sonabel::art::glyphPath(Glyph::Next);
    QTest::newRow("copy") << sonabel::art::glyphPath(Glyph::Copy);
    QTest::newRow("delete") << sonabel::art::glyphPath(Glyph::Delete);
    QTest::newRow("OK") << sonabel::art::glyphPath(Glyph::Ok);
    QTest::newRow("cancel") << sonabel::art::glyphPath(Glyph::Cancel);
}

// A twin that fails to load gives a null image, which the size check rejects.
void TestArt::twoTimesPicturesAreDrawnNotEnlarged()
{
    QFETCH(QString, path);
    const QImage normal = load(path);
    const QImage doubled = load(twoTimes(path));
    QCOMPARE(doubled.size(), normal.size() * 2);
    // A picture merely blown up is made of uniform 2x2 blocks; one drawn at 2x has finer edges.
    int finer = 0;
    for (int y = 0; y < normal.height(); ++y) {
        for (int x = 0; x < normal.width(); ++x) {
            const QRgb a = doubled.pixel(2 * x, 2 * y);
            if (doubled.pixel(2 * x + 1, 2 * y) != a || doubled.pixel(2 * x, 2 * y + 1) != a
                || doubled.pixel(2 * x + 1, 2 * y + 1) != a)
                ++finer;
        }
    }
    QVERIFY2(finer > 0, "the 2x picture is the 1x one enlarged");
    // It is still the same picture: most pixels agree with the 1x one.
    int agree = 0;
    for (int y = 0; y < normal.height(); ++y) {
        for (int x = 0; x < normal.width(); ++x) {
            const QRgb a = doubled.pixel(2 * x, 2 * y);
            const QRgb b = normal.pixel(x, y);
            // Compares each block's top-left pixel with the 1x pixel: within 8 on each colour
            // channel and with the same alpha.
            if (qAbs(qRed(a) - qRed(b)) <= 8 && qAbs(qGreen(a) - qGreen(b)) <= 8
                && qAbs(qBlue(a) - qBlue(b)) <= 8 && qAlpha(a) == qAlpha(b))
                ++agree;
        }
    }
    // At least 70 % must agree: the 32x32 icon has 1024 pixels, so agree must reach 717 (7170 >=
    // 7168).
    QVERIFY2(
        agree * 10 >= normal.width() * normal.height() * 7, qPrintable(QString::number(agree)));
}

void TestArt::iconLoadingPicksTheVersionForTheScreen_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("icon at 100 %") << sonabel::art::iconPath() << 1.0;
    QTest::newRow("icon at 200 %") << sonabel::art::iconPath() << 2.0;
    QTest::newRow("banner at 200 %") << sonabel::art::bannerPath() << 2.0;
    QTest::newRow("next strip at 100 %") << sonabel::art::glyphPath(Glyph::Next) << 1.0;
    QTest::newRow("next strip at 200 %") << sonabel::art::glyphPath(Glyph::Next) << 2.0;
    QTest::newRow("OK strip at 200 %") << sonabel::art::glyphPath(Glyph::Ok) << 2.0;
    QTest::newRow("cancel strip at 200 %") << sonabel::art::glyphPath(Glyph::Cancel) << 2.0;
}

// Asks QIcon for the picture's logical size at the given ratio and compares it with the file QIcon
// should have taken.
void TestArt::iconLoadingPicksTheVersionForTheScreen()
{
    QFETCH(QString, path);
    QFETCH(qreal, ratio);
    const QImage normal = load(path);
    const QIcon icon(path);
    // Premultiplied, so fully transparent pixels compare equal whatever colour they store.
    const QImage shown = premultiplied(icon.pixmap(normal.size(), ratio).toImage());
    const QImage expected = premultiplied(ratio > 1.0 ? load(twoTimes(path)) : normal);
    QCOMPARE(shown.size(), expected.size());
    // Equality pixel by pixel; at 2.0 the twin must be chosen, at 1.0 the plain picture.
    QVERIFY2(shown == expected, "QIcon did not give the picture drawn for this scale");
}

void TestArt::bannerRunsFromGreenToBlueWithBlackLettering_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("1x") << sonabel::art::bannerPath();
    QTest::newRow("2x") << twoTimes(sonabel::art::bannerPath());
}

void TestArt::bannerRunsFromGreenToBlueWithBlackLettering()
{
    QFETCH(QString, path);
    const QImage banner(path);
    QVERIFY(!banner.isNull());
    // No alpha channel and at least 24 bits per pixel.
    QVERIFY2(!banner.hasAlphaChannel(), "the banner is a 24-bit picture");
    QCOMPARE(banner.depth() >= 24, true);
    const int w = banner.width();
    const int h = banner.height();
    // Samples one pixel in from the top-left and bottom-right corners.
    const QColor left = banner.pixelColor(1, 1);
    const QColor right = banner.pixelColor(w - 2, h - 2);
    // Green must be more than twice blue at the left end, and blue more than twice green at the
    // right end.
    QVERIFY2(left.green() > 2 * left.blue(), qPrintable(left.name()));
    QVERIFY2(right.blue() > 2 * right.green(), qPrintable(right.name()));
    // Every column of the top row is a step along the gradient: green never rises, blue never
    // falls.
    for (int x = 1; x < w; ++x) {
        // Only the top row is walked, from left to right.
        QVERIFY(banner.pixelColor(x, 0).green() <= banner.pixelColor(x - 1, 0).green());
        QVERIFY(banner.pixelColor(x, 0).blue() >= banner.pixelColor(x - 1, 0).blue());
    }
    // A pixel counts as lettering when all three channels are below 24.
    int black = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (qMax(qMax(banner.pixelColor(x, y).red(), banner.pixelColor(x, y).green()),
                    banner.pixelColor(x, y).blue())
                < 24)
                ++black;
    // At least one pixel in 40: 289x25 = 7225 pixels, so 180 of them at 1x.
    QVERIFY2(black >= w * h / 40, "no lettering");
}

void TestArt::iconBackgroundIsTransparent_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("1x") << sonabel::art::iconPath();
    QTest::newRow("2x") << twoTimes(sonabel::art::iconPath());
}

void TestArt::iconBackgroundIsTransparent()
{
    QFETCH(QString, path);
    const QImage icon = load(path);
    // last is used for both axes, as both icon sizes are square (32 and 64).
    const int last = icon.width() - 1;
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(last, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(0, last)), 0);
    QCOMPARE(qAlpha(icon.pixel(last, last)), 0);
    // The centre of the icon must be fully opaque.
    QCOMPARE(qAlpha(icon.pixel(icon.width() / 2, icon.height() / 2)), 255);
}

int main(int argc, char** argv)
{
    // QIcon looks for the "@2x" twin only when the application itself runs scaled, as on a
    // desktop at 200 %; the 1x rows check that the plain picture is still chosen there.
    qputenv("QT_SCALE_FACTOR", "2");
    // QIcon and QPixmap need a QGuiApplication; it reads the scale factor set just above.
    QGuiApplication app(argc, argv);
    TestArt test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_art.moc"
