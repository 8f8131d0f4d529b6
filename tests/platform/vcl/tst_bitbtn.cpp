// Bitmap buttons and labels: glyph strips, Default and Cancel, hints, and what a screen reader
// hears.
#include "tests/platform/vcl/VclTestApp.h"

#include "platform/vcl/ArtImage.h"
#include "platform/vcl/TBitBtn.h"
#include "platform/vcl/TLabel.h"
#include "platform/vcl/TListView.h"
#include "resources/ArtPaths.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QImage>
#include <QToolTip>
#include <QtTest>

using sonabel::art::Glyph;

class TstBitBtn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { app_ = MakeTestApplication(); }

    void glyphStripNormalAndDisabledWithTransparentKey_data();
    void glyphStripNormalAndDisabledWithTransparentKey();
    void defaultAndCancelKeys_data();
    void defaultAndCancelKeys();
    void hintShownOnlyWithShowHint_data();
    void hintShownOnlyWithShowHint();
    void accessibleNames_data();
    void accessibleNames();
    void labelHasNoAccessibleNameOfItsOwn();

private:
    std::unique_ptr<TApplication> app_;
};

void TstBitBtn::glyphStripNormalAndDisabledWithTransparentKey_data()
{
    QTest::addColumn<int>("glyph");
    QTest::addColumn<int>("cell");
    // Each strip is two square cells side by side, 16 or 18 pixels each; the test checks the strip
    // size before trusting the cell.
    QTest::newRow("previous, 16x16 cells") << int(Glyph::Prev) << 16;
    QTest::newRow("next, 16x16 cells") << int(Glyph::Next) << 16;
    QTest::newRow("copy, 16x16 cells") << int(Glyph::Copy) << 16;
    QTest::newRow("delete, 16x16 cells") << int(Glyph::Delete) << 16;
    QTest::newRow("OK, 18x18 cells") << int(Glyph::Ok) << 18;
    QTest::newRow("cancel, 18x18 cells") << int(Glyph::Cancel) << 18;
}

void TstBitBtn::glyphStripNormalAndDisabledWithTransparentKey()
{
    QFETCH(int, glyph);
    QFETCH(int, cell);
    const QString path = sonabel::art::glyphPath(static_cast<Glyph>(glyph));
    const QImage strip = QImage(path).convertToFormat(QImage::Format_ARGB32);
    // For an 18-pixel cell the strip is 36x18: the normal glyph is in the left cell and the
    // disabled one in the right.
    QCOMPARE(strip.size(), QSize(2 * cell, cell));

    TBitBtn button;
    button.setGlyph(path);
    // Two glyphs split the strip in two, so the button's icon size is one cell, not the whole
    // strip.
    button.setNumGlyphs(2);
    QCOMPARE(button.iconSize(), QSize(cell, cell));
    const QImage normal = button.icon()
                              .pixmap(QSize(cell, cell), 1.0, QIcon::Normal)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
    const QImage disabled = button.icon()
                                .pixmap(QSize(cell, cell), 1.0, QIcon::Disabled)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(normal.size(), QSize(cell, cell));
    QCOMPARE(disabled.size(), QSize(cell, cell));
    QVERIFY2(normal != disabled, "the disabled glyph is the strip's second cell, not the first");

    // Every pixel of the key colour (the strip's bottom-left) is see-through, every other one is
    // drawn as the strip has it.
    const QRgb key = strip.pixel(0, cell - 1) & 0xFFFFFF;
    // Colours are compared with alpha masked off; keyed counts key pixels over both cells, so the
    // check after the loop proves the key colour occurs at all.
    int keyed = 0;
    for (int c = 0; c < 2; ++c) {
        const QImage& shown = c == 0 ? normal : disabled;
        for (int y = 0; y < cell; ++y) {
            for (int x = 0; x < cell; ++x) {
                const QRgb source = strip.pixel(c * cell + x, y);
                if ((source & 0xFFFFFF) == key) {
                    ++keyed;
                    QCOMPARE(qAlpha(shown.pixel(x, y)), 0);
                } else {
                    // A drawn pixel keeps the strip's colour and is fully opaque.
                    QCOMPARE(shown.pixel(x, y) & 0xFFFFFF, source & 0xFFFFFF);
                    QCOMPARE(qAlpha(shown.pixel(x, y)), 255);
                }
            }
        }
    }
    QVERIFY(keyed > 0);
    // The key pixel itself, at the normal cell's bottom-left, must be see-through.
    QCOMPARE(qAlpha(normal.pixel(0, cell - 1)), 0);

    // On a screen that scales by two, the cells come from the "@2x" strip, keyed the same way,
    // although the button was never drawn there before.
    const QImage strip2 = QImage(AtTwoX(path)).convertToFormat(QImage::Format_ARGB32);
    // The @2x strip doubles both sides, 72x36 for an 18-pixel cell, and its key is read at its own
    // bottom-left, row 2 * cell - 1.
    QCOMPARE(strip2.size(), QSize(4 * cell, 2 * cell));
    const QRgb key2 = strip2.pixel(0, 2 * cell - 1) & 0xFFFFFF;
    for (const int c : { 0, 1 }) {
        // A cell-sized pixmap at ratio 2 must be 2 * cell pixels square and come from the @2x
        // strip, with the disabled cell starting at column 2 * cell.
        const QPixmap pixmap = button.icon().pixmap(
            QSize(cell, cell), 2.0, c == 0 ? QIcon::Normal : QIcon::Disabled);
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        const QImage shown = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shown.size(), QSize(2 * cell, 2 * cell));
        for (int y = 0; y < 2 * cell; ++y) {
            for (int x = 0; x < 2 * cell; ++x) {
                const QRgb source = strip2.pixel(c * 2 * cell + x, y);
                if ((source & 0xFFFFFF) == key2) {
                    QCOMPARE(qAlpha(shown.pixel(x, y)), 0);
                } else {
                    QCOMPARE(shown.pixel(x, y) & 0xFFFFFF, source & 0xFFFFFF);
                    QCOMPARE(qAlpha(shown.pixel(x, y)), 255);
                }
            }
        }
    }
}

void TstBitBtn::defaultAndCancelKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focusOn");
    QTest::addColumn<QString>("pressed");
    QTest::newRow("Return with the focus on a list presses the default button")
        << int(Qt::Key_Return) << u"list"_s << u"ok"_s;
    QTest::newRow("keypad Enter presses the default button")
        << int(Qt::Key_Enter) << u"list"_s << u"ok"_s;
    QTest::newRow("Esc with the focus on a list presses the cancel button")
        << int(Qt::Key_Escape) << u"list"_s << u"cancel"_s;
    QTest::newRow("Esc with the focus on the default button presses cancel")
        << int(Qt::Key_Escape) << u"ok"_s << u"cancel"_s;
    QTest::newRow("Return with the focus on the cancel button presses that button")
        << int(Qt::Key_Return) << u"cancel"_s << u"cancel"_s;
    QTest::newRow("Return with the focus on a plain button presses that button")
        << int(Qt::Key_Return) << u"other"_s << u"other"_s;
}

void TstBitBtn::defaultAndCancelKeys()
{
    QFETCH(int, key);
    QFETCH(QString, focusOn);
    QFETCH(QString, pressed);
    TestForm form;
    auto* list = new TListView(&form);
    list->setGeometry(5, 5, 100, 100);
    auto* ok = new TBitBtn(&form);
    ok->setGeometry(120, 10, 80, 25);
    ok->setCaption(u"OK"_s);
    // Only ok is Default and only cancel is Cancel; other is plain, so Return on it must press it
    // and nothing else.
    ok->setDefault(true);
    auto* cancel = new TBitBtn(&form);
    cancel->setGeometry(120, 40, 80, 25);
    cancel->setCaption(u"キャンセル"_s);
    cancel->setCancel(true);
    auto* other = new TBitBtn(&form);
    other->setGeometry(120, 70, 80, 25);
    other->setCaption(u"Other"_s);
    form.Finish();
    QStringList clicked;
    ok->OnClick = [&](TObject*) { clicked << u"ok"_s; };
    cancel->OnClick = [&](TObject*) { clicked << u"cancel"_s; };
    other->OnClick = [&](TObject*) { clicked << u"other"_s; };
    QVERIFY(ok->Default() && !ok->Cancel());
    QVERIFY(cancel->Cancel() && !cancel->Default());

    form.show();
    // The form must be active, not just exposed, so the key press is delivered to its focus
    // widget.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QWidget* target = focusOn == u"list"_s ? static_cast<QWidget*>(list)
        : focusOn == u"ok"_s               ? static_cast<QWidget*>(ok)
        : focusOn == u"cancel"_s           ? static_cast<QWidget*>(cancel)
                                           : static_cast<QWidget*>(other);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);
    // The key goes to the form's window, as a real key press would, rather than straight to a
    // button.
    QTest::keyClick(form.windowHandle(), static_cast<Qt::Key>(key));
    // Exactly one button, the expected one, may be clicked: a key that pressed two would fail
    // here.
    QCOMPARE(clicked, QStringList { pressed });
}

void TstBitBtn::hintShownOnlyWithShowHint_data()
{
    QTest::addColumn<bool>("showHint");
    QTest::newRow("ShowHint on: the hint pops up") << true;
    QTest::newRow("ShowHint off: nothing pops up") << false;
}

void TstBitBtn::hintShownOnlyWithShowHint()
{
    QFETCH(bool, showHint);
    TestForm form;
    auto* button = new TBitBtn(&form);
    button->setGeometry(10, 10, 80, 25);
    button->setCaption(u"PLAY"_s);
    button->setHint(u"再生"_s);
    button->setShowHint(showHint);
    form.Finish();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // A tip left from an earlier row is hidden first, so a visible tip afterwards can only come
    // from this event.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    QCOMPARE(button->Hint(), u"再生"_s);
    const QPoint at = button->rect().center();
    // This sends a tooltip help event at the button's centre, as the mouse resting there would.
    QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
    QApplication::sendEvent(button, &help);
    if (showHint) {
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), u"再生"_s);
    } else {
        // There is nothing to wait for, so a fixed 50 ms gives a tip the chance to appear before
        // checking that none did.
        QTest::qWait(50);
        QVERIFY(!QToolTip::isVisible());
    }
    QToolTip::hideText();
}

void TstBitBtn::accessibleNames_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("hintFirst");
    QTest::addColumn<bool>("showHint");
    QTest::addColumn<QString>("name");
    // The name is the caption when one is set and the hint otherwise, whether or not ShowHint is
    // on and whichever is set first.
    QTest::newRow("a glyph-only button is named by its hint")
        << QString() << u"前の音"_s << false << true << u"前の音"_s;
    QTest::newRow("a glyph-only button with its hint hidden is still named by it")
        << QString() << u"次の音"_s << false << false << u"次の音"_s;
    QTest::newRow("a captioned button is named by its caption")
        << u"PLAY"_s << u"再生"_s << false << true << u"PLAY"_s;
    QTest::newRow("caption given after the hint still names the button")
        << u"Close"_s << u"終了"_s << true << true << u"Close"_s;
}

void TstBitBtn::accessibleNames()
{
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(bool, hintFirst);
    QFETCH(bool, showHint);
    QFETCH(QString, name);
    TestForm form;
    auto* button = new TBitBtn(&form);
    // hintFirst sets the hint and ShowHint either before or after the caption and glyph, so the
    // name must not depend on the order of the setters.
    if (hintFirst) {
        button->setHint(hint);
        button->setShowHint(showHint);
    }
    if (!caption.isEmpty())
        button->setCaption(caption);
    // A glyph is set in every row, so the captionless rows are glyph-only buttons.
    button->setGlyph(sonabel::art::glyphPath(Glyph::Prev));
    if (!hintFirst) {
        button->setHint(hint);
        button->setShowHint(showHint);
    }
    form.Finish();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(accessible->role(), QAccessible::Button);
}

void TstBitBtn::labelHasNoAccessibleNameOfItsOwn()
{
    TestForm form;
    auto* label = new TLabel(&form);
    label->move(10, 10);
    label->setCaption(u"Label2"_s);
    form.Finish();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The label sets no accessible name of its own, yet its accessible interface reports the
    // caption as the name.
    QVERIFY(label->accessibleName().isEmpty());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), u"Label2"_s);
    label->setCaption(u"44100Hz"_s);
    // The name follows each later caption, down to an empty one.
    QCOMPARE(accessible->text(QAccessible::Name), u"44100Hz"_s);
    label->setCaption(QString());
    QVERIFY(accessible->text(QAccessible::Name).isEmpty());
}

QTEST_MAIN(TstBitBtn)
#include "tst_bitbtn.moc"
