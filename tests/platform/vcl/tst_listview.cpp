// The list view the WAV list is: columns that fill top to bottom, sideways scrolling by the
// pixel, one selection, read-only, a selection drawn only with the focus, names never cut and
// always readable, and a hundred thousand items.
#include "tests/platform/vcl/VclTestApp.h"

#include "core/NameOrder.h"
#include "platform/vcl/ListItemModel.h"
#include "platform/vcl/TBitBtn.h"
#include "platform/vcl/TListView.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Captions are std::string; toStdString keeps every byte, so a name that is not UTF-8 reaches the
// list exactly as given.
std::string Bytes(const QByteArray& bytes)
{
    return bytes.toStdString();
}

// The browser's list: its size, colour and face.
struct ListFixture {
    TestForm form { { 485, 509 }, TForm::bsSingle, TForm::poDesigned };
    TListView* list = nullptr;
    TBitBtn* other = nullptr;
    // Checks every signal the list's model sends against the rules views rely on.
    std::unique_ptr<QAbstractItemModelTester> tester;

    ListFixture()
    {
        list = new TListView(&form);
        // The tester is attached before any item is added, so every insertion, layout change and
        // reset the fixture causes is checked; the QtTest mode turns a broken rule into a test
        // failure.
        tester = std::make_unique<QAbstractItemModelTester>(
            list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        list->setGeometry(1, 1, 215, 357);
        list->setViewStyle(TListView::vsList);
        list->setReadOnly(true);
        list->setColor(TListView::clSilver);
        list->setFontName(u"ＭＳ ゴシック"_s);
        list->setFontHeight(13);
        other = new TBitBtn(&form);
        other->setGeometry(300, 10, 80, 25);
        other->setCaption(u"PLAY"_s);
        form.Finish();
    }
    // Appends in the order given, with no sorting: prefix "sound " and count 3 give "sound 0.wav",
    // "sound 1.wav", "sound 2.wav".
    void Fill(int count, const std::string& prefix = "sound ")
    {
        for (int i = 0; i < count; ++i)
            list->Items()->Add().setCaption(prefix + std::to_string(i) + ".wav");
    }
    bool Show()
    {
        form.show();
        // Waits for the form to be active, not only exposed, as the focus and key tests need it to
        // hold the focus; processEvents then runs the layout the showing queued.
        if (!QTest::qWaitForWindowActive(&form))
            return false;
        QCoreApplication::processEvents();
        return true;
    }
    // The item's rectangle in viewport coordinates, from the view's layout of the model's row in
    // column 0.
    QRect RectOf(int row) const { return list->visualRect(list->model()->index(row, 0)); }
};

// The style may shade the highlight a little; the selection is told by being near it.
bool NearColour(const QColor& a, const QColor& b)
{
    // Each of red, green and blue may differ by at most 8; alpha is not compared.
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8
        && qAbs(a.blue() - b.blue()) <= 8;
}

int TextMargin(const QWidget* view)
{
    // The padding expected on each side of a caption: the style's focus frame margin plus one
    // pixel; the name width test counts it twice.
    return view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
}

} // namespace

class TstListView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { app_ = MakeTestApplication(); }

    void itemsRunDownAColumnThenIntoTheNext();
    void scrollsSidewaysByThePixel_data();
    void scrollsSidewaysByThePixel();
    void oneSelectionAtMost_data();
    void oneSelectionAtMost();
    void captionsCannotBeEdited_data();
    void captionsCannotBeEdited();
    void selectionDrawnOnlyWhileFocused();
    void noNameCutShortAndEveryNameReadable_data();
    void noNameCutShortAndEveryNameReadable();
    void aHundredThousandItemsAppendedThenShown();
    void keySelectFiresOnlyWhenAKeyMovesTheSelection();
    void focusByKeyboardInventsNoFocusedItem();
    void layoutChangesAreAnnouncedBeforeTheyHappen_data();
    void layoutChangesAreAnnouncedBeforeTheyHappen();
    void namesInsertedInOrderKeepTheSelection_data();
    void namesInsertedInOrderKeepTheSelection();

private:
    std::unique_ptr<TApplication> app_;
};

void TstListView::itemsRunDownAColumnThenIntoTheNext()
{
    ListFixture f;
    f.Fill(100);
    QVERIFY(f.Show());
    const QRect first = f.RectOf(0);
    // Whole items per column: viewport height over item height, rounded down, e.g. a 340 px
    // viewport with 17 px items gives 20; it must lie in 2 to 99 so that 100 items need more than
    // one column.
    const int perColumn = f.list->viewport()->height() / first.height();
    QVERIFY2(perColumn >= 2 && perColumn < 100, qPrintable(QString::number(perColumn)));
    for (int row = 1; row < perColumn; ++row) {
        QCOMPARE(f.RectOf(row).left(), first.left());
        QCOMPARE(f.RectOf(row).top(), first.top() + row * first.height());
    }
    // The next item heads the second column, one item width to the right.
    QCOMPARE(f.RectOf(perColumn).top(), first.top());
    QCOMPARE(f.RectOf(perColumn).left(), first.left() + first.width());
    // Row 2 * perColumn + 1 is the second item of the third column: one item down, two item widths
    // right of the first.
    QCOMPARE(f.RectOf(2 * perColumn + 1).top(), first.top() + first.height());
    QCOMPARE(f.RectOf(2 * perColumn + 1).left(), first.left() + 2 * first.width());
    // Items run only sideways: there is a horizontal range to scroll and no vertical one.
    QVERIFY(f.list->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(f.list->verticalScrollBar()->maximum(), 0);
}

void TstListView::scrollsSidewaysByThePixel_data()
{
    QTest::addColumn<int>("dx");
    QTest::newRow("one pixel") << 1;
    QTest::newRow("seven pixels, not a whole column") << 7;
    QTest::newRow("a column and a bit") << 131;
}

void TstListView::scrollsSidewaysByThePixel()
{
    QFETCH(int, dx);
    ListFixture f;
    f.Fill(500);
    QVERIFY(f.Show());
    // 500 items leave enough sideways room for a shift of 131 px; the position before scrolling is
    // the reference for both checks.
    const int before = f.list->Items()->Item(0).Position().x();
    // Scrolling by dx moves item 0 left by exactly dx, with no rounding to a column width, both by
    // its Position and by ItemX.
    f.list->Scroll(dx, 0);
    QCOMPARE(f.list->Items()->Item(0).Position().x(), before - dx);
    QCOMPARE(f.list->ItemX(0), before - dx);
    // ScrollBy with the opposite shift puts the item back where it started.
    f.list->ScrollBy(-dx, 0);
    QCOMPARE(f.list->ItemX(0), before);
}

void TstListView::oneSelectionAtMost_data()
{
    QTest::addColumn<int>("modifier");
    QTest::newRow("a plain click replaces the selection") << int(Qt::NoModifier);
    QTest::newRow("Ctrl+click does not add to it") << int(Qt::ControlModifier);
    QTest::newRow("Shift+click does not extend it") << int(Qt::ShiftModifier);
}

void TstListView::oneSelectionAtMost()
{
    QFETCH(int, modifier);
    ListFixture f;
    f.Fill(20);
    QVERIFY(f.Show());
    int clicks = 0;
    f.list->OnClick = [&](TObject*) { ++clicks; };
    // Item 2 is selected first, so the second click shows what a modifier does to an existing
    // selection.
    QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.RectOf(2).center());
    QCOMPARE(f.list->SelCount(), 1);
    QTest::mouseClick(f.list->viewport(), Qt::LeftButton,
        static_cast<Qt::KeyboardModifiers>(modifier), f.RectOf(5).center());
    QCOMPARE(f.list->SelCount(), 1);
    QVERIFY(f.list->Selected().has_value());
    QCOMPARE(f.list->Selected()->Index(), 5);
    QVERIFY(!f.list->Items()->Item(2).Selected());
    // Each click raises OnClick, whatever modifier was held.
    QCOMPARE(clicks, 2);
    // Selecting another item by code leaves one selected as well.
    f.list->Items()->Item(7).setSelected(true);
    QCOMPARE(f.list->SelCount(), 1);
    QCOMPARE(f.list->Selected()->Index(), 7);
}

void TstListView::captionsCannotBeEdited_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("F2") << 0;
    QTest::newRow("double click") << 1;
    QTest::newRow("typing a letter") << 2;
}

void TstListView::captionsCannotBeEdited()
{
    QFETCH(int, how);
    ListFixture f;
    f.Fill(5);
    QVERIFY(f.Show());
    QVERIFY(f.list->ReadOnly());
    f.list->setFocus();
    // Item 1 is selected and current, so F2, a double click or typing would open an editor on it
    // if editing were allowed.
    f.list->Items()->Item(1).setSelected(true);
    f.list->Items()->Item(1).setFocused(true);
    if (how == 0)
        QTest::keyClick(f.list, Qt::Key_F2);
    else if (how == 1)
        QTest::mouseDClick(f.list->viewport(), Qt::LeftButton, {}, f.RectOf(1).center());
    else
        QTest::keyClicks(f.list, u"x"_s);
    QCoreApplication::processEvents();
    // No line editor was made as a child of the list, and the caption is unchanged.
    QVERIFY(f.list->findChildren<QLineEdit*>().isEmpty());
    QCOMPARE(f.list->Items()->Item(1).Caption(), std::string("sound 1.wav"));
}

void TstListView::selectionDrawnOnlyWhileFocused()
{
    ListFixture f;
    f.Fill(5, "s");
    QVERIFY(f.Show());
    f.list->Items()->Item(0).setSelected(true);
    f.list->Items()->Item(1).setSelected(false);
    // A point inside the item but right of its short text: only the highlight colours it.
    const QRect rect = f.RectOf(0);
    // Three pixels in from item 0's right edge; with the short caption "s0" that point lies past
    // the text.
    const QPoint probe(rect.right() - 3, rect.center().y());
    const QColor highlight = f.list->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor silver(0xC0, 0xC0, 0xC0);
    // The colour checks mean something only if the highlight differs from the silver background.
    QVERIFY(!NearColour(highlight, silver));

    f.list->setFocus();
    QTRY_VERIFY(f.list->hasFocus());
    QVERIFY(NearColour(f.list->viewport()->grab().toImage().pixelColor(probe), highlight));

    f.other->setFocus();
    QTRY_VERIFY(!f.list->hasFocus());
    QCOMPARE(f.list->SelCount(), 1);
    // Without the focus the selection is kept but drawn as plain silver, exactly.
    QCOMPARE(f.list->viewport()->grab().toImage().pixelColor(probe), silver);
    // An unselected item looks the same as the selected one without the focus.
    QCOMPARE(f.list->viewport()->grab().toImage().pixelColor(
                 QPoint(probe.x(), f.RectOf(1).center().y())),
        silver);

    f.list->setFocus();
    QTRY_VERIFY(f.list->hasFocus());
    QVERIFY(NearColour(f.list->viewport()->grab().toImage().pixelColor(probe), highlight));
}

void TstListView::noNameCutShortAndEveryNameReadable_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("longestLast");
    QTest::newRow("a long ASCII name after short ones")
        << QByteArray("A very long name of a kick drum sample, take 12.wav")
        << u"A very long name of a kick drum sample, take 12.wav"_s << true;
    // With longestLast false this name is the first item, added before the short ones and before
    // the form is shown.
    QTest::newRow("a long ASCII name first") << QByteArray("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.wav")
                                             << u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.wav"_s << false;
    QTest::newRow("UTF-8 Japanese name shown as written")
        << QString(u"表示テスト用の長い効果音ファイル名.wav"_s).toUtf8()
        << u"表示テスト用の長い効果音ファイル名.wav"_s << true;
    // The bytes are not UTF-8; the display role must give the text in the row's second column.
    QTest::newRow("CP932 bytes (not UTF-8) shown as CP932")
        << QByteArray("\x95\x5c\x8e\xa6\x83\x65\x83\x58\x83\x67.wav") << u"表示テスト.wav"_s
        << true;
    QTest::newRow("control characters in a long name")
        << QByteArray("tab\there, bell\a and escape\x1b in a long name of a sample.wav")
        << u"tab\there, bell\a and escape\x1b in a long name of a sample.wav"_s << true;
    // Latin-1 maps each byte to the code point of the same value, which the expected string spells
    // out with escapes.
    QTest::newRow("bytes that are neither UTF-8 nor CP932 shown as Latin-1")
        << QByteArray("caf\xe9 \xff\xfe.wav") << u"caf\u00e9 \u00ff\u00fe.wav"_s << true;
}

void TstListView::noNameCutShortAndEveryNameReadable()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QFETCH(bool, longestLast);
    ListFixture f;
    // The long name goes in first before showing, or is appended after showing, so widening an
    // already laid-out list is checked too.
    if (!longestLast)
        f.list->Items()->Add().setCaption(Bytes(name));
    f.Fill(30, "s");
    QVERIFY(f.Show());
    if (longestLast)
        f.list->Items()->Add().setCaption(Bytes(name));
    const int row = longestLast ? f.list->Items()->Count() - 1 : 0;
    QCOMPARE(f.list->Items()->Item(row).Caption(), Bytes(name));
    // Commit makes the model take in the appended caption and its width before any width is read.
    f.list->Model().Commit();
    QCoreApplication::processEvents();

    const QModelIndex index = f.list->model()->index(row, 0);
    QCOMPARE(index.data(Qt::DisplayRole).toString(), shown);
    // The shown text's advance plus the margin on both sides.
    const int needed = f.list->fontMetrics().horizontalAdvance(shown) + 2 * TextMargin(f.list);
    // Row 5 holds a short name, so a short name's item must be as wide as the longest name needs.
    for (int r : { 0, row, 5 }) {
        QVERIFY2(f.RectOf(r).width() >= needed,
            qPrintable(u"item %1 is %2 px wide, the name needs %3"_s.arg(r)
                           .arg(f.RectOf(r).width())
                           .arg(needed)));
    }
    // The columns do not overlap: the next column starts where this one's items end.
    QCOMPARE(f.RectOf(0).width(), f.RectOf(row).width());
}

void TstListView::aHundredThousandItemsAppendedThenShown()
{
    // A hundred thousand items are appended after the form is shown, so the shown list takes them
    // all in.
    constexpr int kCount = 100'000;
    ListFixture f;
    QVERIFY(f.Show());
    f.Fill(kCount, "kick ");
    QCOMPARE(f.list->Items()->Count(), kCount);
    QCoreApplication::processEvents();
    QCOMPARE(f.list->model()->rowCount(), kCount);
    // The last caption carries index 99999, so the items kept the order they were added in.
    QCOMPARE(f.list->Items()->Item(kCount - 1).Caption(), std::string("kick 99999.wav"));
    const QModelIndex last = f.list->model()->index(kCount - 1, 0);
    f.list->scrollTo(last);
    QCoreApplication::processEvents();
    const QRect lastRect = f.list->visualRect(last);
    // scrollTo brought the last item into view, and hit testing at its centre finds that same row.
    QVERIFY(f.list->viewport()->rect().contains(lastRect.center()));
    QCOMPARE(f.list->indexAt(lastRect.center()).row(), kCount - 1);
    const QImage shown = f.list->viewport()->grab().toImage();
    QVERIFY(!shown.isNull());
    // Cleared and filled again, the old items are gone.
    f.list->Items()->Clear();
    f.Fill(3);
    QCoreApplication::processEvents();
    QCOMPARE(f.list->model()->rowCount(), 3);
    // After Clear, the model has only the three new rows and nothing is selected.
    QCOMPARE(f.list->SelCount(), 0);
}

void TstListView::keySelectFiresOnlyWhenAKeyMovesTheSelection()
{
    ListFixture f;
    f.Fill(5);
    QVERIFY(f.Show());
    QList<int> fired;
    // The handler reads Selected() as it fires, recording which item a key moved the selection to.
    f.list->OnKeySelect = [&](TObject*) { fired << f.list->Selected()->Index(); };
    f.list->setFocus();

    f.list->Items()->Item(1).setSelected(true);
    f.list->Items()->Item(1).setFocused(true);
    QCOMPARE(fired, QList<int>()); // selected by code: no event
    QTest::keyClick(f.list, Qt::Key_Down);
    QTest::keyClick(f.list, Qt::Key_End);
    QTest::keyClick(f.list, Qt::Key_Down); // already on the last item: nothing moves
    QTest::keyClick(f.list, Qt::Key_Home);
    QTest::keyClick(f.list, Qt::Key_Up); // already on the first item
    // Down from 1 gives 2, End gives 4, Home gives 0; Down on the last item and Up on the first
    // move nothing and fire nothing.
    QCOMPARE(fired, QList<int>({ 2, 4, 0 }));
}

void TstListView::focusByKeyboardInventsNoFocusedItem()
{
    ListFixture f;
    f.Fill(5);
    QVERIFY(f.Show());
    // The focus arrives from another control with the Tab reason, as a user's Tab key brings it.
    f.other->setFocus(Qt::TabFocusReason);
    f.list->setFocus(Qt::TabFocusReason);
    QVERIFY(f.list->hasFocus());
    for (int i = 0; i < 5; ++i)
        QVERIFY2(!f.list->Items()->Item(i).Focused(), qPrintable(QString::number(i)));
    QTest::keyClick(f.list, Qt::Key_Down);
    // The first Down then selects item 0.
    QCOMPARE(f.list->Selected()->Index(), 0);
}

void TstListView::layoutChangesAreAnnouncedBeforeTheyHappen_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a wider name appended") << u"append"_s;
    QTest::newRow("a shown name made wider") << u"caption"_s;
    QTest::newRow("a new font") << u"font"_s;
}

void TstListView::layoutChangesAreAnnouncedBeforeTheyHappen()
{
    QFETCH(QString, change);
    ListFixture f;
    f.Fill(3);
    f.list->Model().Commit();
    // Committed first, so the width read is that of the three short captions.
    const int widthBefore = f.list->Model().ItemWidth();
    QStringList heard;
    QList<int> widthsAnnounced;
    ListItemModel& model = f.list->Model();
    // The width read at the announcement must still be the old one.
    connect(&model, &QAbstractItemModel::layoutAboutToBeChanged, this, [&] {
        heard << u"about to change"_s;
        widthsAnnounced << model.ItemWidth();
    });
    connect(&model, &QAbstractItemModel::layoutChanged, this, [&] { heard << u"changed"_s; });

    // Sixty W's are wider than any "sound N.wav" caption.
    const std::string wide(60, 'W');
    if (change == u"append")
        f.list->Items()->Add().setCaption(wide + ".wav");
    else if (change == u"caption")
        f.list->Items()->Item(1).setCaption(wide + ".wav");
    else
        f.list->setFontHeight(24);
    model.Commit();

    // One whole change is announced exactly once, the announcement before the change.
    QCOMPARE(heard, QStringList({ u"about to change"_s, u"changed"_s }));
    // Announced while the old size still held, so a view can note where its rows stood.
    QCOMPARE(widthsAnnounced, QList<int>({ widthBefore }));
    QVERIFY2(model.ItemWidth() > widthBefore,
        qPrintable(u"%1 -> %2"_s.arg(widthBefore).arg(model.ItemWidth())));
}

// Names of a large folder arrive in batches while the user may have clicked one already: each
// goes where the list's order puts it, and the clicked one stays selected and current.
void TstListView::namesInsertedInOrderKeepTheSelection_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("inserted");
    QTest::addColumn<QString>("selected");
    QTest::newRow("before, between and after the selected")
        << QStringList { u"b.wav"_s, u"d.wav"_s, u"f.wav"_s }
        << QStringList { u"a.wav"_s, u"c.wav"_s, u"e.wav"_s, u"g.wav"_s } << u"d.wav"_s;
    QTest::newRow("digits by their value, letter case ignored")
        << QStringList { u"Take 2.wav"_s, u"take 10.wav"_s }
        << QStringList { u"TAKE 1.wav"_s, u"take 3.wav"_s, u"take 11.wav"_s } << u"take 10.wav"_s;
    QTest::newRow("all before the selected, which is the last")
        << QStringList { u"z.wav"_s } << QStringList { u"x.wav"_s, u"y.wav"_s } << u"z.wav"_s;
    QTest::newRow("into an empty list")
        << QStringList {} << QStringList { u"kick.wav"_s, u"snare.wav"_s } << QString();
    QTest::newRow("a wider name than any listed")
        << QStringList { u"a.wav"_s } << QStringList { QString(60, u'W') + u".wav"_s }
        << u"a.wav"_s;
}

void TstListView::namesInsertedInOrderKeepTheSelection()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, inserted);
    QFETCH(QString, selected);
    ListFixture f;
    std::vector<std::string> expected;
    for (const QString& name : listed) {
        f.list->Items()->Add().setCaption(name.toStdString());
        expected.push_back(name.toStdString());
    }
    QVERIFY(f.Show());
    // indexOf gives -1 when the name is not listed, as with the empty QString of the empty-list
    // row; then nothing is selected.
    const int selectedRow = static_cast<int>(listed.indexOf(selected));
    if (selectedRow >= 0) {
        f.list->Items()->Item(selectedRow).setSelected(true);
        f.list->Items()->Item(selectedRow).setFocused(true);
    }
    const int widthBefore = f.list->Model().ItemWidth();
    std::vector<std::string> batch;
    for (const QString& name : inserted) {
        batch.push_back(name.toStdString());
        expected.push_back(name.toStdString());
    }
    // The expected order is the core name order over listed and inserted names together; each row
    // lists its names already in that order.
    sonabel::core::SortNames(expected);

    // The whole batch goes in with one call, as one arrival of names would.
    f.list->Items()->InsertSorted(batch);
    QCoreApplication::processEvents();

    std::vector<std::string> captions;
    for (int i = 0; i < f.list->Items()->Count(); ++i)
        captions.push_back(f.list->Items()->Item(i).Caption());
    QCOMPARE(captions, expected);
    QCOMPARE(f.list->model()->rowCount(), static_cast<int>(expected.size()));
    if (selectedRow >= 0) {
        QCOMPARE(f.list->SelCount(), 1);
        QCOMPARE(f.list->Selected()->Caption(), selected.toStdString());
        // The current index also stays on the selected name, not on the row number it held before
        // the insertion.
        QCOMPARE(
            f.list->Items()->Item(f.list->currentIndex().row()).Caption(), selected.toStdString());
    } else {
        QCOMPARE(f.list->SelCount(), 0);
    }
    // Every row is laid out where the order puts it, one below the other.
    for (int row = 1; row < f.list->Items()->Count(); ++row)
        QVERIFY(f.RectOf(row).top() > f.RectOf(row - 1).top()
            || f.RectOf(row).left() > f.RectOf(row - 1).left());
    // The widest advance among all the names; the item width must hold at least that.
    int widest = 0;
    for (const std::string& name : expected)
        widest = std::max(
            widest, f.list->fontMetrics().horizontalAdvance(QString::fromStdString(name)));
    QVERIFY2(f.list->Model().ItemWidth() >= widest,
        qPrintable(u"%1 < %2"_s.arg(f.list->Model().ItemWidth()).arg(widest)));
    // Only the row with the sixty-W name must widen the items beyond what they were before.
    if (inserted.contains(QString(60, u'W') + u".wav"_s))
        QVERIFY(f.list->Model().ItemWidth() > widthBefore);
}

QTEST_MAIN(TstListView)
#include "tst_listview.moc"
