// A label that sizes itself: at once while it is on screen, once shown while it is not, and
// without measuring a text nobody sees.
#include "tests/platform/vcl/VclTestApp.h"

#include "platform/vcl/TLabel.h"

#include <QFontMetrics>
#include <QtTest>

namespace {

// The size an auto-sized label should take: the caption's horizontal advance in the label's
// current font, by one line of that font's height, with no margin; the tests compare the label's
// size to this exactly.
QSize Fitted(const TLabel& label)
{
    const QFontMetrics metrics(label.font());
    return { metrics.horizontalAdvance(label.text()), metrics.height() };
}

} // namespace

class TstLabel : public QObject {
    Q_OBJECT
    std::unique_ptr<TApplication> app_;

private Q_SLOTS:
    void initTestCase() { app_ = MakeTestApplication(); }
    void onScreenFitsAtOnce_data();
    void onScreenFitsAtOnce();
    void offScreenFitsOnceShown();
    void captionSetAsTheFormShowsIsTheOneFitted_data();
    void captionSetAsTheFormShowsIsTheOneFitted();
    void fixedSizeNeverChanges();
};

void TstLabel::onScreenFitsAtOnce_data()
{
    // Each row gives a caption and the font the label is switched to once it has fitted the
    // caption in its first font, so a refit on a font change is checked as well as on a caption
    // change.
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<int>("fontHeight");
    QTest::addRow("latin") << u"44100Hz"_s << u"ＭＳ ゴシック"_s << 12;
    QTest::addRow("japanese, proportional") << u"サンプル周波数:"_s << u"ＭＳ Ｐゴシック"_s << 13;
    QTest::addRow("mixed, larger") << u"16bit ステレオ"_s << u"ＭＳ 明朝"_s << 19;
}

void TstLabel::onScreenFitsAtOnce()
{
    QFETCH(QString, caption);
    QFETCH(QString, fontName);
    QFETCH(int, fontHeight);
    TestForm form;
    auto* label = new TLabel(&form);
    // The designed 33 by 12 size differs from the fitted sizes, so comparing with Fitted shows the
    // label resized itself rather than keeping its geometry.
    label->setGeometry(10, 10, 33, 12);
    form.Finish();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The form is already exposed, so the fit must happen inside the setter: the next line
    // compares with no turn of the event loop between.
    label->setCaption(caption);
    QCOMPARE(label->size(), Fitted(*label));
    // Fitting changes only the size; the top-left corner stays at the designed point.
    QCOMPARE(label->pos(), QPoint(10, 10));
    label->setFontName(fontName);
    label->setFontHeight(fontHeight);
    QCOMPARE(label->size(), Fitted(*label));
    // Cleared, it takes no room; its height is not measured for a text it does not have.
    const int height = label->height();
    label->setCaption(QString());
    QCOMPARE(label->size(), QSize(0, height));
    label->setCaption(caption);
    QCOMPARE(label->size(), Fitted(*label));
    QCOMPARE(label->pos(), QPoint(10, 10));
}

void TstLabel::offScreenFitsOnceShown()
{
    TestForm form;
    auto* label = new TLabel(&form);
    label->setGeometry(10, 10, 33, 12);
    label->setFontName(u"ＭＳ ゴシック"_s);
    label->setFontHeight(19);
    label->setCaption(u"サンプル周波数: 44100Hz"_s);
    form.Finish();
    // Not on screen: the designed size stands.
    QCOMPARE(label->geometry(), QRect(10, 10, 33, 12));
    // Without this, a fitted size that happened to be 33 by 12 would make the unchanged geometry
    // above prove nothing.
    QVERIFY(Fitted(*label) != label->size());

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // QTRY, because the fit on showing may come from a later event rather than from show() itself.
    QTRY_COMPARE(label->size(), Fitted(*label));
    QCOMPARE(label->pos(), QPoint(10, 10));

    // Hidden again, a new caption waits for the next showing.
    label->hide();
    label->setCaption(u"8bit"_s);
    // While hidden, the width is still that of the long caption fitted while shown, not that of
    // the new one.
    QCOMPARE(label->width(),
        QFontMetrics(label->font()).horizontalAdvance(u"サンプル周波数: 44100Hz"_s));
    label->show();
    QTRY_COMPARE(label->size(), Fitted(*label));
}

void TstLabel::captionSetAsTheFormShowsIsTheOneFitted_data()
{
    QTest::addColumn<QString>("shownCaption");
    QTest::addRow("emptied") << QString();
    QTest::addRow("replaced") << u"ロード中"_s;
}

void TstLabel::captionSetAsTheFormShowsIsTheOneFitted()
{
    QFETCH(QString, shownCaption);
    TestForm form;
    auto* label = new TLabel(&form);
    label->setGeometry(10, 10, 33, 12);
    label->setCaption(u"Label1"_s);
    form.OnShow = [&](TObject*) { label->setCaption(shownCaption); };
    form.Finish();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // An emptied caption gives width 0 and keeps the designed height of 12.
    const QSize expected = shownCaption.isEmpty() ? QSize(0, 12) : Fitted(*label);
    QTRY_COMPARE(label->size(), expected);
    // Nothing fits it again to the caption it had before.
    QCoreApplication::processEvents();
    QCOMPARE(label->size(), expected);
    QCOMPARE(label->text(), shownCaption);
}

void TstLabel::fixedSizeNeverChanges()
{
    TestForm form;
    auto* label = new TLabel(&form);
    // With auto size off, neither a long caption, an empty one nor a new font height moves or
    // resizes the label.
    label->setAutoSize(false);
    label->setGeometry(10, 10, 33, 12);
    label->setCaption(u"a caption far wider than the label"_s);
    form.Finish();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
    QCOMPARE(label->geometry(), QRect(10, 10, 33, 12));
    label->setCaption(QString());
    label->setFontHeight(19);
    QCOMPARE(label->geometry(), QRect(10, 10, 33, 12));
}

QTEST_MAIN(TstLabel)
#include "tst_label.moc"
