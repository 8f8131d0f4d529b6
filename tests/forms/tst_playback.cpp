/*
 * Drives the real browser window's playback controls on WAV files written once in initTestCase:
 * nine tones of different formats in "browse", and 150 short ones in "many" to get a list with
 * several columns. Each test calls start() to build a fresh ProgramUnderTest, presses controls or
 * keys, and then calls settle() so that work finished from the event loop is done before it checks
 * anything. The recorded sound service lists every request as a string; mark() and
 * requestedSince() cut out what one step asked for, and infoLabels() is compared with the summary
 * worked out from a fixture's spec. cleanup() destroys the program and puts back the file that
 * some tests delete.
 */
#include "forms/tavu.h"
#include "platform/vcl/ListItemModel.h"
#include "tests/forms/ProgramUnderTest.h"
#include "tools/wavgen/WavGen.h"

#include <QScrollBar>
#include <QtTest>

#include <sndfile.h>

#include <optional>

namespace wavgen = sonabel::wavgen;
using namespace Qt::StringLiterals;

// The five playback handlers of the real browser window, pressed as a user presses them, with
// the window's sound requests recorded. What a request sounds like is the sound service's own
// test's business.
class TestPlayback : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Global data rows from AddStorageGraceRows, so every test runs once for each row.
    void initTestCase_data();
    void initTestCase();
    void cleanup();
    void withNothingSelectedNothingHappens_data();
    void withNothingSelectedNothingHappens();
    void stopEndsTheSoundAndFocusesTheList_data();
    void stopEndsTheSoundAndFocusesTheList();
    void clickPlaysTheFileAndShowsItsSummary_data();
    void clickPlaysTheFileAndShowsItsSummary();
    void secondClickRequestsTheSecondSound();
    void keyMovePlaysAndSummarisesLikeAClick_data();
    void keyMovePlaysAndSummarisesLikeAClick();
    void autoRepeatedKeysEachPlayTheirName();
    void keysArrivingWhileANameLoadsPlayOnlyTheLatest();
    void playAfterArrowKeysPlaysTheItemTheKeysChose();
    void stepSelectsPlaysAndSummarises_data();
    void stepSelectsPlaysAndSummarises();
    void stepAtTheEndsOnlyFocusesTheList_data();
    void stepAtTheEndsOnlyFocusesTheList();
    void loadingShowsWhileTheHandlerRuns_data();
    void loadingShowsWhileTheHandlerRuns();
    void itemGoneWhileMessagesRunIsNotTouched_data();
    void itemGoneWhileMessagesRunIsNotTouched();
    void scrollRuleInTheRealList_data();
    void scrollRuleInTheRealList();
    void eachPlayNamesItsNeighboursToReadAhead_data();
    void eachPlayNamesItsNeighboursToReadAhead();
    void readAheadIsDroppedWhenTheListIsReadAgain_data();
    void readAheadIsDroppedWhenTheListIsReadAgain();
    void summaryComesFromTheBytesThePlayRead();

private:
    // Makes a new program on folder, shows the main form and commits the list model, so rows exist
    // before any index is taken.
    void start(const QString& folder);
    void clickItem(int row);
    void select(int row);
    void press(const QString& button);
    // Number of requests recorded so far; pass it to requestedSince to get only the requests made
    // after it.
    [[nodiscard]] std::size_t mark() const { return program_->Sound().Count(); }
    [[nodiscard]] QStringList requestedSince(std::size_t from) const
    {
        return program_->Sound().Since(from);
    }
    // Request string expected when fixture row plays from the browse folder.
    [[nodiscard]] QString played(int row) const;
    // Past the grace, what a handler does after its storage call comes from the event loop.
    void settle() { QVERIFY(program_->WaitForStorage()); }
    // Labels 2 to 4, the three summary lines, in that order.
    [[nodiscard]] QStringList infoLabels() const;

    // One temporary folder for the whole run; it holds browse_ and many_.
    QTemporaryDir dir_;
    QString browse_;
    QString many_;
    // Replaced by start in each test and reset in cleanup before the files are touched.
    std::unique_ptr<ProgramUnderTest> program_;
};

namespace {

struct Fixture {
    const char* name;
    // SummaryOf reads sampleRate, channels and format from it; a format of 0 is summarised as
    // 16-bit.
    wavgen::ToneSpec spec;
};

// In list order, in the formats whose headers the summary reads.
const Fixture kFixtures[] = {
    { "01 long 262.wav", { 44100, 1, 0, 262.0, 1.5, 0.5 } },
    { "02 mono 440.wav", { 44100, 1, 0, 440.0, 0.3, 0.5 } },
    { "03 stereo 550.wav", { 44100, 2, 0, 550.0, 0.3, 0.5 } },
    { "04 pcm24 620.wav", { 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 620.0, 0.3, 0.5 } },
    { "05 float 700.wav", { 48000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 700.0, 0.3, 0.5 } },
    { "06 adpcm 770.wav", { 44100, 1, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 770.0, 0.3, 0.5 } },
    { "07 rate22050 1000.wav", { 22050, 1, 0, 1000.0, 0.3, 0.5 } },
    { "08 gone.wav", { 44100, 1, 0, 500.0, 0.3, 0.5 } },
    { "09 long 330.wav", { 48000, 2, 0, 330.0, 1.5, 0.5 } },
};
// Index of "08 gone.wav", which some tests delete and cleanup writes again.
constexpr int kGone = 7;
// Index of the ninth and last fixture.
constexpr int kLast = 8;

// The three label texts the window shows for a rate, a bit depth and a channel count, with 1
// channel shown as mono and any other count as stereo.
QStringList Summary(int rate, int bits, int channels)
{
    return { u"サンプル周波数:%1Hz"_s.arg(rate), u"ビット数:%1bit"_s.arg(bits),
        channels == 1 ? u"モノラル"_s : u"ステレオ"_s };
}

// Picks the bit depth from the format's subtype: row 3 (PCM_24) gives Summary(44100, 24, 2), row 5
// (IMA ADPCM) gives 4 bits, and row 0, whose format is 0, matches no test and keeps 16.
QStringList SummaryOf(int row)
{
    const wavgen::ToneSpec& spec = kFixtures[row].spec;
    int bits = 16;
    if ((spec.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24)
        bits = 24;
    else if ((spec.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT)
        bits = 32;
    else if ((spec.format & SF_FORMAT_SUBMASK) == SF_FORMAT_IMA_ADPCM)
        bits = 4;
    return Summary(spec.sampleRate, bits, spec.channels);
}

// Finds a control of the form by object name; null if none has that name.
QWidget* Control(const QString& name)
{
    return Form1->findChild<QWidget*>(name);
}

} // namespace

void TestPlayback::initTestCase_data()
{
    ProgramUnderTest::AddStorageGraceRows();
}

void TestPlayback::initTestCase()
{
    QVERIFY(dir_.isValid());
    browse_ = dir_.filePath(u"browse"_s);
    many_ = dir_.filePath(u"many"_s);
    QVERIFY(QDir().mkpath(browse_));
    QVERIFY(QDir().mkpath(many_));
    for (const Fixture& f : kFixtures)
        QVERIFY(wavgen::WriteToneWav(
            (browse_ + u'/' + QString::fromUtf8(f.name)).toStdString(), f.spec));
    // Enough long names for several columns wider than the list.
    for (int i = 0; i < 150; ++i) {
        // The number is padded to three digits, so i = 7 gives "scroll 007 ab.wav" and the names
        // sort in the order they were made.
        const QString name = u"%1/scroll %2 ab.wav"_s.arg(many_).arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(wavgen::WriteToneWav(name.toStdString(), { 44100, 1, 0, 440.0, 0.02, 0.5 }));
    }
}

void TestPlayback::start(const QString& folder)
{
    program_ = std::make_unique<ProgramUnderTest>(folder);
    program_->ShowMainForm();
    // Commits the list model so its items are in the view before a test reads positions or
    // indexes.
    Form1->ListView1->Model().Commit();
}

void TestPlayback::cleanup()
{
    // Destroys the program before the fixture file is written again.
    program_.reset();
    const QString gone = browse_ + u'/' + QString::fromUtf8(kFixtures[kGone].name);
    // Writes the deleted fixture again, so the next test finds all nine files.
    if (!QFileInfo::exists(gone))
        QVERIFY(wavgen::WriteToneWav(gone.toStdString(), kFixtures[kGone].spec));
}

void TestPlayback::clickItem(int row)
{
    TListView* list = Form1->ListView1;
    // Committed again, since items may have changed since start.
    list->Model().Commit();
    const QModelIndex index = list->model()->index(row, 0);
    QVERIFY(index.isValid());
    // Scrolls first so the item's rect is inside the viewport, which matters for items beyond the
    // width in the many-file list.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    settle();
}

void TestPlayback::select(int row)
{
    // Sets both marks without a click or a play; the step tests check that the focus mark moves
    // from this item to the next.
    Form1->ListView1->Items()->Item(row).setSelected(true);
    Form1->ListView1->Items()->Item(row).setFocused(true);
}

void TestPlayback::press(const QString& button)
{
    QWidget* control = Control(button);
    QVERIFY(control);
    // For the list the press is a click on row 0; every other name is a button click.
    if (button == u"ListView1")
        clickItem(0);
    else
        QTest::mouseClick(control, Qt::LeftButton);
    settle();
}

// The list holds bare names, played in the browse folder.
QString TestPlayback::played(int row) const
{
    // The list holds bare names, so the expected entry pairs the name with browse_.
    return RecordedSound::PlayEntry(QString::fromUtf8(kFixtures[row].name), browse_);
}

QStringList TestPlayback::infoLabels() const
{
    return { Form1->Label2->Caption(), Form1->Label3->Caption(), Form1->Label4->Caption() };
}

void TestPlayback::withNothingSelectedNothingHappens_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("click on empty space of the list") << u"ListView1"_s;
    QTest::newRow("PLAY") << u"BitBtn1"_s;
    QTest::newRow("next") << u"BitBtn4"_s;
    QTest::newRow("previous") << u"BitBtn3"_s;
}

void TestPlayback::withNothingSelectedNothingHappens()
{
    QFETCH(QString, button);
    start(browse_);
    // A first click plays row 0 and fills the labels, so "nothing happens" shows as the same
    // labels and no new request.
    clickItem(0);
    const QStringList before = infoLabels();
    QCOMPARE(before, SummaryOf(0));
    const std::size_t from = mark();

    TListView* list = Form1->ListView1;
    QWidget* control = Control(button);
    if (button == u"ListView1") {
        // A point 3 px inside the bottom-right corner of the viewport, checked to hold no item
        // before it is clicked.
        const QPoint empty(list->viewport()->width() - 3, list->viewport()->height() - 3);
        QVERIFY2(!list->indexAt(empty).isValid(), "the corner of the list should hold no item");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, empty);
        settle();
    } else {
        // Clears the selection so the button has nothing to act on.
        list->Items()->Item(0).setSelected(false);
        control->setFocus();
        QTest::mouseClick(control, Qt::LeftButton);
        settle();
    }

    QCOMPARE(list->SelCount(), 0);
    QCOMPARE(infoLabels(), before);
    QCOMPARE(Form1->Label1->Caption(), QString());
    // A click on the list leaves the focus on the list; a button keeps it on itself.
    QCOMPARE(QApplication::focusWidget(),
        button == u"ListView1" ? static_cast<QWidget*>(list) : control);
    // The first sound plays on: no request cut it off.
    QCOMPARE(requestedSince(from), QStringList());
}

void TestPlayback::stopEndsTheSoundAndFocusesTheList_data()
{
    QTest::addColumn<bool>("keepSelection");
    QTest::newRow("an item selected") << true;
    QTest::newRow("nothing selected: STOP still stops") << false;
}

void TestPlayback::stopEndsTheSoundAndFocusesTheList()
{
    QFETCH(bool, keepSelection);
    start(browse_);
    clickItem(kLast);
    // A count of 0 takes every request since start: the single play of the last row.
    QCOMPARE(requestedSince(0), QStringList({ played(kLast) }));
    const QStringList before = infoLabels();
    const std::size_t from = mark();
    if (!keepSelection)
        Form1->ListView1->Items()->Item(kLast).setSelected(false);
    Form1->BitBtn2->setFocus();
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    settle();

    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->ListView1));
    QCOMPARE(infoLabels(), before);
    QCOMPARE(Form1->Label1->Caption(), QString());
    QCOMPARE(Form1->ListView1->SelCount(), keepSelection ? 1 : 0);
    // STOP sends only a stop request, whether or not an item is selected.
    QCOMPARE(requestedSince(from), QStringList({ RecordedSound::StopEntry() }));
}

void TestPlayback::clickPlaysTheFileAndShowsItsSummary_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("labels");
    // Rows 1 to 6 cover each format; rows 0 and 8 are clicked in other tests.
    for (const int row : { 1, 2, 3, 4, 5, 6 })
        QTest::addRow("%s", kFixtures[row].name) << row << SummaryOf(row);
    // The service answers a name it cannot open with its default tone.
    QTest::newRow("a file gone from the folder is still requested")
        << kGone << QStringList { u"File open ERR"_s, QString(), QString() };
}

void TestPlayback::clickPlaysTheFileAndShowsItsSummary()
{
    QFETCH(int, row);
    QFETCH(QStringList, labels);
    start(browse_);
    // Deleted after start, so the list still holds the name when it is clicked.
    if (row == kGone)
        QVERIFY(QFile::remove(browse_ + u'/' + QString::fromUtf8(kFixtures[kGone].name)));
    Form1->ListView1->setFocus();

    const std::size_t from = mark();
    clickItem(row);

    QCOMPARE(Form1->Label1->Caption(), QString());
    QCOMPARE(infoLabels(), labels);
    QCOMPARE(Form1->ListView1->Selected()->Index(), row);
    QCOMPARE(requestedSince(from), QStringList({ played(row) }));
}

// Each click requests its own sound; that a new one cuts the old off is the service's promise.
void TestPlayback::secondClickRequestsTheSecondSound()
{
    start(browse_);
    const std::size_t from = mark();
    clickItem(0);
    clickItem(1);
    QCOMPARE(infoLabels(), SummaryOf(1));
    QCOMPARE(requestedSince(from), QStringList({ played(0), played(1) }));
}

void TestPlayback::keyMovePlaysAndSummarisesLikeAClick_data()
{
    // From -1 means nothing is selected and the list has just taken the focus; from equal to to
    // means the key must do nothing.
    QTest::addColumn<int>("from"); // -1: nothing selected, the list just given the focus
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    QTest::newRow("Down from the second name plays the third") << 1 << int(Qt::Key_Down) << 2;
    QTest::newRow("Up from the third name plays the second") << 2 << int(Qt::Key_Up) << 1;
    QTest::newRow("Home plays the first name") << 3 << int(Qt::Key_Home) << 0;
    QTest::newRow("End plays the last name") << 1 << int(Qt::Key_End) << kLast;
    // The nine fixtures fit in one column, so Page Down and Page Up reach the ends.
    QTest::newRow("Page Down in a one-column list plays the last name")
        << 0 << int(Qt::Key_PageDown) << kLast;
    QTest::newRow("Page Up in a one-column list plays the first name")
        << kLast << int(Qt::Key_PageUp) << 0;
    QTest::newRow("Down with nothing selected plays the first name, not the second")
        << -1 << int(Qt::Key_Down) << 0;
    QTest::newRow("End with nothing selected plays the last name")
        << -1 << int(Qt::Key_End) << kLast;
    QTest::newRow("Up on the first name moves nothing and plays nothing")
        << 0 << int(Qt::Key_Up) << 0;
}

void TestPlayback::keyMovePlaysAndSummarisesLikeAClick()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    start(browse_);
    TListView* list = Form1->ListView1;
    if (from >= 0) {
        clickItem(from);
    } else {
        // The focus comes back to the list by the keyboard, as after a dialog or a Tab.
        Form1->BitBtn1->setFocus(Qt::TabFocusReason);
        list->setFocus(Qt::TabFocusReason);
        QCOMPARE(list->SelCount(), 0);
    }
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
    const QStringList before = infoLabels();
    const std::size_t at = mark();
    std::optional<QString> during;
    // A zero timer fires only when the handler processes events while it loads, and then catches
    // "Loading.." in Label1; it is armed only when the key moves the selection.
    if (from != to)
        QTimer::singleShot(0, Form1, [&during] { during = Form1->Label1->Caption(); });

    QTest::keyClick(list, static_cast<Qt::Key>(key));
    settle();

    QCOMPARE(list->SelCount(), 1);
    QCOMPARE(list->Selected()->Index(), to);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
    QCOMPARE(Form1->Label1->Caption(), QString());
    // Up on the first row moves nothing: no request and the same labels.
    if (from == to) {
        QCOMPARE(requestedSince(at), QStringList());
        QCOMPARE(infoLabels(), before);
        return;
    }
    QCOMPARE(requestedSince(at), QStringList({ played(to) }));
    QCOMPARE(infoLabels(), SummaryOf(to));
    QVERIFY2(during.has_value(), "no pending message ran while the name loaded");
    QCOMPARE(*during, u"Loading.."_s);
}

// Held down, a key repeats: each repeat that lands on a new name plays that name, which cuts
// the one before off.
void TestPlayback::autoRepeatedKeysEachPlayTheirName()
{
    start(browse_);
    clickItem(0);
    const std::size_t at = mark();
    TListView* list = Form1->ListView1;
    for (int i = 0; i < 3; ++i) {
        // The fifth argument marks the press as auto-repeated; sendEvent handles each press before
        // the next is sent.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(list, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(list, &release);
    settle();

    // Three Downs from row 0 end on row 3, and rows 1, 2 and 3 each play in turn.
    QCOMPARE(list->Selected()->Index(), 3);
    QCOMPARE(requestedSince(at), QStringList({ played(1), played(2), played(3) }));
    QCOMPARE(infoLabels(), SummaryOf(3));
}

// Repeats that queue up while one name loads are handled inside that call: it plays the name
// they end on, once, and nothing stale plays after it.
void TestPlayback::keysArrivingWhileANameLoadsPlayOnlyTheLatest()
{
    start(browse_);
    clickItem(0);
    const std::size_t at = mark();
    TListView* list = Form1->ListView1;
    // Two repeated Down presses are queued, not sent, so they wait until the keyClick's handler
    // processes events while its name loads.
    for (int i = 0; i < 2; ++i)
        QCoreApplication::postEvent(
            list, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true));

    QTest::keyClick(list, Qt::Key_Down);
    settle();

    // The three Downs from row 0 end on row 3, and only that name plays; rows 1 and 2 are passed
    // over inside the first handler.
    QCOMPARE(list->Selected()->Index(), 3);
    QCOMPARE(requestedSince(at), QStringList({ played(3) }));
    QCOMPARE(infoLabels(), SummaryOf(3));
    QCOMPARE(Form1->Label1->Caption(), QString());
    // The guard is down again: the next key auditions on its own.
    QTest::keyClick(list, Qt::Key_Down);
    settle();
    QCOMPARE(requestedSince(at), QStringList({ played(3), played(4) }));
}

void TestPlayback::playAfterArrowKeysPlaysTheItemTheKeysChose()
{
    start(browse_);
    clickItem(1);
    // Pressing the key plays row 2 itself; the mark below leaves that request out.
    QTest::keyClick(Form1->ListView1, Qt::Key_Down);
    settle();
    QCOMPARE(Form1->ListView1->Selected()->Index(), 2);

    const std::size_t from = mark();
    Form1->BitBtn1->setFocus();
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    settle();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->ListView1));
    QCOMPARE(Form1->Label1->Caption(), QString());
    QCOMPARE(infoLabels(), SummaryOf(2));
    QCOMPARE(requestedSince(from), QStringList({ played(2) }));

    // Next steps on from the item the keys chose.
    QTest::mouseClick(Form1->BitBtn4, Qt::LeftButton);
    settle();
    QCOMPARE(Form1->ListView1->Selected()->Index(), 3);
    QCOMPARE(infoLabels(), SummaryOf(3));
}

void TestPlayback::stepSelectsPlaysAndSummarises_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("next from the second item") << u"BitBtn4"_s << 1 << 2;
    QTest::newRow("previous from the third item") << u"BitBtn3"_s << 2 << 1;
    QTest::newRow("next from the first item") << u"BitBtn4"_s << 0 << 1;
}

void TestPlayback::stepSelectsPlaysAndSummarises()
{
    QFETCH(QString, button);
    QFETCH(int, from);
    QFETCH(int, to);
    start(browse_);
    select(from);
    // The focus starts on the button, so the check below shows that the press moves it to the
    // list.
    Control(button)->setFocus();

    const std::size_t at = mark();
    press(button);

    TListView* list = Form1->ListView1;
    QCOMPARE(list->SelCount(), 1);
    QCOMPARE(list->Selected()->Index(), to);
    // The focus mark moves with the selection, so the next step starts from to.
    QVERIFY(list->Items()->Item(to).Focused());
    QVERIFY(!list->Items()->Item(from).Focused());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
    QCOMPARE(Form1->Label1->Caption(), QString());
    QCOMPARE(infoLabels(), SummaryOf(to));
    QCOMPARE(requestedSince(at), QStringList({ played(to) }));
}

void TestPlayback::stepAtTheEndsOnlyFocusesTheList_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("row");
    QTest::newRow("next on the last item") << u"BitBtn4"_s << kLast;
    QTest::newRow("previous on the first item") << u"BitBtn3"_s << 0;
}

void TestPlayback::stepAtTheEndsOnlyFocusesTheList()
{
    QFETCH(QString, button);
    QFETCH(int, row);
    start(browse_);
    clickItem(row);
    const QStringList before = infoLabels();
    const std::size_t from = mark();
    QWidget* control = Control(button);
    control->setFocus();
    // Any handler that writes Label1, even only to clear it, would change this caption, so it
    // shows that no load ran.
    Form1->Label1->setCaption(u"unchanged"_s);

    QTest::mouseClick(control, Qt::LeftButton);
    settle();

    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->ListView1));
    QCOMPARE(Form1->ListView1->Selected()->Index(), row);
    QCOMPARE(infoLabels(), before);
    QCOMPARE(Form1->Label1->Caption(), u"unchanged"_s);
    // The sound of the item plays on: nothing was requested.
    QCOMPARE(requestedSince(from), QStringList());
}

void TestPlayback::loadingShowsWhileTheHandlerRuns_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("click") << u"ListView1"_s;
    QTest::newRow("PLAY") << u"BitBtn1"_s;
    QTest::newRow("next") << u"BitBtn4"_s;
    QTest::newRow("previous") << u"BitBtn3"_s;
}

void TestPlayback::loadingShowsWhileTheHandlerRuns()
{
    QFETCH(QString, button);
    start(browse_);
    select(1);
    std::optional<QString> during;
    // Fires only if the handler processes pending events, and then records Label1 as it is during
    // the load.
    QTimer::singleShot(0, Form1, [&during] { during = Form1->Label1->Caption(); });

    press(button);

    QVERIFY2(during.has_value(), "no pending message ran inside the handler");
    QCOMPARE(*during, u"Loading.."_s);
    QCOMPARE(Form1->Label1->Caption(), QString());
}

void TestPlayback::itemGoneWhileMessagesRunIsNotTouched_data()
{
    QTest::addColumn<QString>("button");
    // Two kept items with next from row 1 leave a list that ends at index 1, where the selected
    // item was, so the step to index 2 finds nothing there.
    QTest::addColumn<int>("keptItems"); // what the list holds after the queued rebuild
    QTest::newRow("click, list emptied") << u"ListView1"_s << 0;
    QTest::newRow("PLAY, list emptied") << u"BitBtn1"_s << 0;
    QTest::newRow("next, list emptied") << u"BitBtn4"_s << 0;
    QTest::newRow("previous, list emptied") << u"BitBtn3"_s << 0;
    QTest::newRow("next, list cut to the selected item") << u"BitBtn4"_s << 2;
}

void TestPlayback::itemGoneWhileMessagesRunIsNotTouched()
{
    QFETCH(QString, button);
    QFETCH(int, keptItems);
    start(browse_);
    // The list press clicks row 0, so the selection is row 0 there and row 1 for the buttons.
    select(button == u"ListView1" ? 0 : 1);
    // Fills the labels from fixture 1 as the baseline that must survive the rebuild.
    Form1->ShowWaveInfo(kFixtures[1].name);
    settle();
    const QStringList before = infoLabels();
    // Runs inside the handler's event processing and replaces the list with the first keptItems
    // fixture names.
    QTimer::singleShot(0, Form1, [keptItems] {
        TListItems* items = Form1->ListView1->Items();
        items->Clear();
        for (int i = 0; i < keptItems; ++i)
            items->Add().setCaption(kFixtures[i].name);
    });

    const std::size_t from = mark();
    press(button);

    // A stale item would have thrown, and the guard's box would have failed the test.
    QVERIFY(program_->App().MessageBoxCalls().empty());
    QCOMPARE(Form1->ListView1->Items()->Count(), keptItems);
    QCOMPARE(Form1->Label1->Caption(), QString());
    QCOMPARE(infoLabels(), before);
    QCOMPARE(requestedSince(from), QStringList());
}

void TestPlayback::scrollRuleInTheRealList_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("next from a column's bottom into one beyond the width: left edge at Width-100")
        << u"next into a column beyond the width"_s;
    QTest::newRow("previous from a column's top into one scrolled out left: left edge at 0")
        << u"previous into a column out left"_s;
    QTest::newRow("next within a column in view: no scroll") << u"next within a column in view"_s;
    QTest::newRow("next within a column scrolled out left: left edge at 0")
        << u"next within a column out left"_s;
}

void TestPlayback::scrollRuleInTheRealList()
{
    QFETCH(QString, situation);
    start(many_);
    TListView* list = Form1->ListView1;
    QCOMPARE(list->Items()->Count(), 150);
    // Horizontal position of an item in the viewport; it is negative for an item scrolled out to
    // the left.
    const auto x = [list](int row) { return list->Items()->Item(row).Position().x(); };
    int perColumn = 1;
    // Counts the items that share the first item's x; if rows 0 to 29 share it, perColumn is 30.
    while (perColumn < 150 && x(perColumn) == x(0))
        ++perColumn;
    QVERIFY2(perColumn > 2 && perColumn < 150, qPrintable(QString::number(perColumn)));
    const int columnWidth = x(perColumn) - x(0);
    const int w = list->Width();
    QVERIFY2(columnWidth > 0 && columnWidth < w,
        qPrintable(
            u"column %1 px, list %2 px, %3 per column"_s.arg(columnWidth).arg(w).arg(perColumn)));
    QScrollBar* bar = list->horizontalScrollBar();

    int from = 0;
    int to = 0;
    QString button = u"BitBtn4"_s;
    std::optional<int> expectedX;
    // Takes the first column whose left edge lies beyond the list width; to is its top item, from
    // is the bottom item of the column before, and the left edge of to is expected at w - 100.
    if (situation == u"next into a column beyond the width") {
        int column = 1;
        while (x(column * perColumn) <= w)
            ++column;
        to = column * perColumn;
        from = to - 1;
        expectedX = w - 100;
    } else if (situation == u"previous into a column out left") {
        button = u"BitBtn3"_s;
        from = 2 * perColumn;
        to = from - 1;
        // Scrolls the third column to 5 px from the left, so the bottom of the second column lies
        // out to the left.
        list->Scroll(x(from) - 5, 0);
        QVERIFY2(x(to) < 0 && x(from) >= 0, qPrintable(u"%1 %2"_s.arg(x(to)).arg(x(from))));
        expectedX = 0;
    } else if (situation == u"next within a column in view") {
        from = 1;
        to = 2;
    } else {
        // Scrolling 30 px puts the first column out to the left, so row 2 sits at a negative x.
        list->Scroll(30, 0);
        from = 1;
        to = 2;
        QVERIFY(x(to) < 0);
        expectedX = 0;
    }
    select(from);
    const int scrolledBefore = bar->value();
    const int xBefore = x(to);
    // Where a scroll is expected, the target must start out of view.
    if (expectedX)
        QVERIFY2(xBefore > w || xBefore < 0, qPrintable(QString::number(xBefore)));

    press(button);

    QCOMPARE(list->Selected()->Index(), to);
    if (expectedX) {
        QCOMPARE(x(to), *expectedX);
    } else {
        // With no scroll expected, neither the scroll bar nor the target's x moves.
        QCOMPARE(bar->value(), scrolledBefore);
        QCOMPARE(x(to), xBefore);
    }
}

// Nearest first: the next ones in the direction of the step, then the one behind.
void TestPlayback::eachPlayNamesItsNeighboursToReadAhead_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("from");
    QTest::addColumn<QList<int>>("prepared");
    // Each row gives the played item and the list it prepares, read from the data: next from 1
    // plays 2 and prepares 3, 1, 4, and a step onto either end prepares only the item it came
    // from.
    QTest::newRow("next from the second item") << u"BitBtn4"_s << 1 << QList<int> { 3, 1, 4 };
    QTest::newRow("previous from the fourth item") << u"BitBtn3"_s << 3 << QList<int> { 1, 3, 0 };
    QTest::newRow("previous to the first item") << u"BitBtn3"_s << 1 << QList<int> { 1 };
    QTest::newRow("next to the last item") << u"BitBtn4"_s << kLast - 1 << QList<int> { kLast - 1 };
    QTest::newRow("click on the fifth item") << u"ListView1"_s << 4 << QList<int> { 5, 3, 6 };
    QTest::newRow("PLAY on the third item") << u"BitBtn1"_s << 2 << QList<int> { 3, 1, 4 };
}

void TestPlayback::eachPlayNamesItsNeighboursToReadAhead()
{
    QFETCH(QString, button);
    QFETCH(int, from);
    QFETCH(QList<int>, prepared);
    start(browse_);
    if (button == u"ListView1") {
        clickItem(from);
    } else {
        select(from);
        Control(button)->setFocus();
        QTest::mouseClick(Control(button), Qt::LeftButton);
        settle();
    }
    QStringList expected;
    for (const int row : prepared)
        expected << played(row).mid(u"play "_s.size());
    QCOMPARE(program_->Sound().Prepared(), expected);
}

void TestPlayback::readAheadIsDroppedWhenTheListIsReadAgain_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a file deleted") << u"delete"_s;
    QTest::newRow("another folder opened") << u"folder"_s;
}

void TestPlayback::readAheadIsDroppedWhenTheListIsReadAgain()
{
    QFETCH(QString, how);
    start(browse_);
    // Playing row 6 puts the doomed row 7 among the names prepared.
    clickItem(kGone - 1);
    QVERIFY(!program_->Sound().Prepared().isEmpty());
    if (how == u"delete") {
        select(kGone);
        // The answer OK to the delete message box lets BitBtn7 remove the selected file.
        program_->App().QueueMessageBoxAnswer(IDOK);
        Form1->BitBtn7->setFocus();
        QTest::mouseClick(Form1->BitBtn7, Qt::LeftButton);
        settle();
        QTRY_VERIFY(!QFileInfo::exists(browse_ + u'/' + QString::fromUtf8(kFixtures[kGone].name)));
    } else {
        TDirectoryListBox* folders = Form1->DirectoryListBox1;
        folders->setFocus();
        QTRY_VERIFY(folders->hasFocus());
        // Up in the folder list opens the parent of browse, whose canonical path is dir_'s.
        QTest::keyClick(folders, Qt::Key_Up);
        settle();
        QTRY_COMPARE(Form1->FileListBox1->Directory(),
            QFileInfo(dir_.path()).canonicalFilePath().toStdString());
    }
    // Reading the list again must clear every prepared name.
    QTRY_COMPARE(program_->Sound().Prepared(), QStringList());
}

// A play that read the file's first bytes hands them over: the summary shows those, without
// the window asking the volume again.
void TestPlayback::summaryComesFromTheBytesThePlayRead()
{
    start(browse_);
    // A header that differs from every fixture's: 8000 Hz, 8-bit, stereo.
    const std::vector<unsigned char> head { 'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 8, 0,
        'd', 'a', 't', 'a', 0, 0, 0, 0 };
    // From here the recorded service hands these bytes back as the head of whatever it plays.
    program_->Sound().SetPlayedHead(head);
    // Row 2 is 44100 Hz stereo, so 8000 Hz 8-bit stereo can only come from the handed-over head.
    clickItem(2);
    QCOMPARE(infoLabels(), Summary(8000, 8, 2));
    select(2);
    Form1->BitBtn4->setFocus();
    QTest::mouseClick(Form1->BitBtn4, Qt::LeftButton);
    settle();
    QCOMPARE(infoLabels(), Summary(8000, 8, 2));
    // With no head handed over, the next step to row 4 is summarised from its own file: 48000 Hz,
    // 32-bit, mono.
    program_->Sound().SetPlayedHead(std::nullopt);
    QTest::mouseClick(Form1->BitBtn4, Qt::LeftButton);
    settle();
    QCOMPARE(infoLabels(), SummaryOf(4));
}

QTEST_MAIN(TestPlayback)
#include "tst_playback.moc"
