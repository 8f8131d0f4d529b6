// The program's pictures as the component layer decodes them, against Qt's own reader: the
// same pixels, both sizes in the icon, and a clear nothing for a file that is not a PNG.
#include "tests/platform/vcl/VclTestApp.h"

#include "platform/vcl/ArtImage.h"
#include "resources/ArtPaths.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

using sonabel::art::Glyph;

class TstArtImage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { app_ = MakeTestApplication(); }
    void decodesEveryPictureAsQtDoes_data();
    void decodesEveryPictureAsQtDoes();
    void iconHoldsTheOneAndTheTwoTimesPicture();
    void whatIsNotAPngGivesANullImage_data();
    void whatIsNotAPngGivesANullImage();

private:
    std::unique_ptr<TApplication> app_;
};

void TstArtImage::decodesEveryPictureAsQtDoes_data()
{
    QTest::addColumn<QString>("resource");
    // Each picture is listed at its plain path and at its AtTwoX path, so both the one-times and
    // the two-times files are checked.
    const QString paths[] = { sonabel::art::iconPath(), sonabel::art::bannerPath(),
        sonabel::art::glyphPath(Glyph::Prev), sonabel::art::glyphPath(Glyph::Next),
        sonabel::art::glyphPath(Glyph::Copy), sonabel::art::glyphPath(Glyph::Delete),
        sonabel::art::glyphPath(Glyph::Ok), sonabel::art::glyphPath(Glyph::Cancel) };
    for (const QString& path : paths) {
        QTest::newRow(qPrintable(path)) << path;
        QTest::newRow(qPrintable(AtTwoX(path))) << AtTwoX(path);
    }
}

void TstArtImage::decodesEveryPictureAsQtDoes()
{
    QFETCH(QString, resource);
    const QImage ours = LoadArtImage(resource);
    QImageReader reader(resource);
    // Qt's picture is converted to ARGB32, so once ours has been shown to be ARGB32 already, the
    // comparison checks pixels alone.
    QImage qts = reader.read().convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(!qts.isNull(), qPrintable(reader.errorString()));
    // Qt's reader marks an "@2x" file as such; here the icon does that (below).
    qts.setDevicePixelRatio(1.0);
    QCOMPARE(ours.format(), QImage::Format_ARGB32);
    QCOMPARE(ours.size(), qts.size());
    QCOMPARE(ours, qts);
}

void TstArtImage::iconHoldsTheOneAndTheTwoTimesPicture()
{
    const QIcon icon = LoadArtIcon(sonabel::art::iconPath());
    // The base size is the one-times picture's: the icon must give that size at ratio 1 and twice
    // it at ratio 2.
    const QSize base = LoadArtImage(sonabel::art::iconPath()).size();
    QVERIFY(!base.isEmpty());
    const QPixmap one = icon.pixmap(base, 1.0);
    const QPixmap two = icon.pixmap(base, 2.0);
    QCOMPARE(one.size(), base);
    QCOMPARE(two.size(), base * 2);
    QCOMPARE(two.devicePixelRatio(), 2.0);
    // A pixmap holds premultiplied pixels: compared as such, so rounding cannot differ.
    QImage twice = two.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    twice.setDevicePixelRatio(1.0);
    QCOMPARE(twice,
        LoadArtImage(AtTwoX(sonabel::art::iconPath()))
            .convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TstArtImage::whatIsNotAPngGivesANullImage_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("not a picture");
    // This row is the bare eight-byte PNG signature: a loader that looks only at the header would
    // not give a null image here.
    QTest::newRow("a PNG signature and nothing after it") << QByteArray("\x89PNG\r\n\x1a\n", 8);
    QFile real(sonabel::art::iconPath());
    QVERIFY(real.open(QIODevice::ReadOnly));
    // This row is the real icon's first 100 bytes: a genuine start whose picture data ends early.
    QTest::newRow("a PNG cut short") << real.readAll().left(100);
}

void TstArtImage::whatIsNotAPngGivesANullImage()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("picture.png")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Every byte must be written, including zero of them in the empty row.
    QCOMPARE(file.write(content), content.size());
    file.close();
    QVERIFY(LoadArtImage(file.fileName()).isNull());
    // A path with no file behind it must also give a null image.
    QVERIFY(LoadArtImage(dir.filePath(QStringLiteral("missing.png"))).isNull());
    // The icon loader must give a null icon for the same bad file.
    QVERIFY(LoadArtIcon(file.fileName()).isNull());
}

QTEST_MAIN(TstArtImage)
#include "tst_artimage.moc"
