/*
 * Checks the browser window's delete button against a temporary folder of four generated WAV
 * files, one of which is made read-only. Before each test, init writes the files, starts the
 * program on that folder, shows the form and checks that the list matches the disk. Each test
 * clicks an item, queues answers for message boxes, clicks the button and waits for storage. It
 * then compares the boxes shown, the list, the disk, the labels, the focus and the recorded sound
 * requests. Every test runs once for each global data row.
 */
#include "forms/tavu.h"
#include "platform/vcl/ListItemModel.h"
#include "tests/forms/ProgramUnderTest.h"
#include "tools/wavgen/WavGen.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace wavgen = sonabel::wavgen;
using namespace Qt::StringLiterals;

// The Delete button of the real browser window, on files of a fixture folder, with the
// question answered from the application's queue and the window's sound requests recorded.
class TestDelete : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Adds the storage-grace rows as global data, so every test function repeats once per row.
    void initTestCase_data();
    void init();
    void cleanup();
    void withNothingSelectedNothingHappens();
    void answerDecidesAndTheListIsReadAgain_data();
    void answerDecidesAndTheListIsReadAgain();
    void deletesInTheBrowseFolderWhateverTheCurrentDirectory();

private:
    // Returns the absolute name in the fixture folder as a std::string, the form that wavgen and
    // the POSIX calls take.
    [[nodiscard]] std::string path(const QString& name) const
    {
        return (folder_->path() + u'/' + name).toStdString();
    }
    [[nodiscard]] int rowOf(const QString& name) const;
    void clickItem(int row);
    [[nodiscard]] QStringList listed() const;
    [[nodiscard]] QStringList onDisk() const;
    [[nodiscard]] QStringList infoLabels() const;
    [[nodiscard]] QString played(const QString& name) const
    {
        return RecordedSound::PlayEntry(name, folder_->path());
    }

    // Declared before program_, but cleanup resets program_ first, so the program ends before the
    // folder is removed.
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<ProgramUnderTest> program_;
};

namespace {

// The listed captions are compared against onDisk, which is sorted by name, so the window has to
// list these in that same sorted order.
const QString kNames[] = { u"a[1]b.wav"_s, u"kick.wav"_s, u"readonly.wav"_s, u"snare.wav"_s };

} // namespace

void TestDelete::initTestCase_data()
{
    ProgramUnderTest::AddStorageGraceRows();
}

void TestDelete::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    for (const QString& name : kNames)
        QVERIFY(wavgen::WriteToneWav(path(name), { 44100, 1, 0, 392.0, 0.2, 0.5 }));
    // The readonly row expects the delete of this file to fail with an error box.
    QVERIFY(::chmod(path(u"readonly.wav"_s).c_str(), 0444) == 0);
    program_ = std::make_unique<ProgramUnderTest>(folder_->path());
    program_->ShowMainForm();
    QCOMPARE(listed(), onDisk());
}

void TestDelete::cleanup()
{
    // The program goes first, then write permission is restored, then the folder is removed. The
    // chmod result is ignored because a failure here cannot fail the test.
    program_.reset();
    (void)::chmod(path(u"readonly.wav"_s).c_str(), 0644);
    folder_.reset();
}

int TestDelete::rowOf(const QString& name) const
{
    // indexOf gives -1 for a missing name. This function returns int and cannot use QVERIFY, so
    // qFatal aborts the whole run instead.
    const int row = static_cast<int>(listed().indexOf(name));
    if (row < 0)
        qFatal("%s is not listed", qPrintable(name));
    return row;
}

void TestDelete::clickItem(int row)
{
    TListView* list = Form1->ListView1;
    // The row's rectangle is read from the model only after Commit, then clicked at its centre.
    list->Model().Commit();
    const QModelIndex index = list->model()->index(row, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    // The click starts storage work, such as playing the file, which must finish before the test
    // checks anything.
    QVERIFY(program_->WaitForStorage());
}

QStringList TestDelete::listed() const
{
    QStringList names;
    // Reads captions from the list's item collection, not from the Qt model.
    TListItems* items = Form1->ListView1->Items();
    for (int i = 0; i < items->Count(); ++i)
        names << QString::fromStdString(items->Item(i).Caption());
    return names;
}

QStringList TestDelete::onDisk() const
{
    // Only *.wav files, sorted by name, so the result can be compared with listed().
    return QDir(folder_->path()).entryList({ u"*.wav"_s }, QDir::Files, QDir::Name);
}

QStringList TestDelete::infoLabels() const
{
    return { Form1->Label2->Caption(), Form1->Label3->Caption(), Form1->Label4->Caption() };
}

void TestDelete::withNothingSelectedNothingHappens()
{
    // Selecting kick.wav fills the info labels; they are checked here so the test can show they
    // stay unchanged.
    clickItem(rowOf(u"kick.wav"_s));
    const QStringList labels = infoLabels();
    QCOMPARE(labels.front(), u"サンプル周波数:44100Hz"_s);
    const std::size_t from = program_->Sound().Count();
    // Deselecting through the item, not with a click, sends no new sound request.
    Form1->ListView1->Items()->Item(rowOf(u"kick.wav"_s)).setSelected(false);
    // Focus is moved to the button first, so the test can confirm that nothing moves it away.
    Form1->BitBtn7->setFocus();

    QTest::mouseClick(Form1->BitBtn7, Qt::LeftButton);
    QVERIFY(program_->WaitForStorage());

    QVERIFY(program_->App().MessageBoxCalls().empty());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->BitBtn7));
    QCOMPARE(infoLabels(), labels);
    QCOMPARE(listed(), onDisk());
    QVERIFY(QFileInfo::exists(QString::fromStdString(path(u"kick.wav"_s))));
    // The sound was not stopped: it plays to its end.
    QCOMPARE(program_->Sound().Since(from), QStringList());
}

void TestDelete::answerDecidesAndTheListIsReadAgain_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("gone");
    QTest::addColumn<bool>("errorBox");
    // IDCANCEL keeps the file. errorBox rows queue a second IDOK for the error box.
    QTest::newRow("Cancel keeps the file") << u"kick.wav"_s << IDCANCEL << false << false;
    QTest::newRow("OK deletes a writable file, no second box")
        << u"snare.wav"_s << IDOK << true << false;
    QTest::newRow("OK on a read-only file: error box, file stays listed")
        << u"readonly.wav"_s << IDOK << false << true;
    QTest::newRow("name with square brackets stands unchanged in the question")
        << u"a[1]b.wav"_s << IDOK << true << false;
}

void TestDelete::answerDecidesAndTheListIsReadAgain()
{
    QFETCH(QString, name);
    QFETCH(int, answer);
    QFETCH(bool, gone);
    QFETCH(bool, errorBox);
    clickItem(rowOf(name));
    // The whole sound log so far holds exactly one entry: the play caused by the click.
    QCOMPARE(program_->Sound().Since(0), QStringList({ played(name) }));
    const std::size_t from = program_->Sound().Count();
    // Puts a marker in the status line to show whether the window rewrites it.
    Form1->Label1->setCaption(u"untouched"_s);
    program_->App().QueueMessageBoxAnswer(answer);
    if (errorBox)
        program_->App().QueueMessageBoxAnswer(IDOK);
    std::optional<std::size_t> boxesAtStop;
    // Records how many boxes had been shown when the next sound request arrived; zero means the
    // sound stopped before the question.
    program_->Sound().SetObserver([this, &boxesAtStop](const QString&) {
        boxesAtStop = program_->App().MessageBoxCalls().size();
    });

    QTest::mouseClick(Form1->BitBtn7, Qt::LeftButton);
    QVERIFY(program_->WaitForStorage());

    const auto& calls = program_->App().MessageBoxCalls();
    // Two boxes when the delete fails, otherwise exactly one.
    QCOMPARE(calls.size(), errorBox ? 2u : 1u);
    QCOMPARE(calls[0].text, u'[' + name + u"]を削除します"_s);
    QCOMPARE(calls[0].caption, u"確認"_s);
    QCOMPARE(calls[0].flags, 1u);
    if (errorBox) {
        QCOMPARE(calls[1].text, u"削除できません 読取専用ファイルの場合は解除して下さい"_s);
        QCOMPARE(calls[1].caption, u"  !"_s);
        QCOMPARE(calls[1].flags, 0u);
    }
    QCOMPARE(QFileInfo::exists(QString::fromStdString(path(name))), !gone);
    QCOMPARE(listed(), onDisk());
    QCOMPARE(listed().contains(name), !gone);
    // After the list is read again, nothing is selected, the labels are empty and focus is on the
    // list.
    QCOMPARE(Form1->ListView1->SelCount(), 0);
    QCOMPARE(infoLabels(), QStringList({ QString(), QString(), QString() }));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->ListView1));
    // Past the grace the status line said "Loading.." while the list was read again.
    QCOMPARE(
        Form1->Label1->Caption(), ProgramUnderTest::PastTheGrace() ? QString() : u"untouched"_s);
    // The sound stopped before the question, whatever the answer.
    program_->Sound().SetObserver({});
    QCOMPARE(program_->Sound().Since(from), QStringList({ RecordedSound::StopEntry() }));
    QVERIFY2(boxesAtStop.has_value(), "no request came while the observer listened");
    QCOMPARE(*boxesAtStop, std::size_t { 0 });
}

// The list holds bare names; the delete must name the file in the browse folder, not whatever
// folder happens to be current, which holds a file of the same name here.
void TestDelete::deletesInTheBrowseFolderWhateverTheCurrentDirectory()
{
    // A second folder holds a decoy snare.wav, to catch a delete that uses a relative name.
    QTemporaryDir other;
    QVERIFY(other.isValid());
    const std::string decoy = (other.path() + u"/snare.wav"_s).toStdString();
    QVERIFY(wavgen::WriteToneWav(decoy, { 44100, 1, 0, 880, 0.1, 0.5 }));
    clickItem(rowOf(u"snare.wav"_s));
    // The current directory changes only after the click, so the browse folder and the current
    // folder differ at delete time.
    QVERIFY(::chdir(other.path().toUtf8().constData()) == 0);
    program_->App().QueueMessageBoxAnswer(IDOK);

    QTest::mouseClick(Form1->BitBtn7, Qt::LeftButton);
    QVERIFY(program_->WaitForStorage());

    QCOMPARE(program_->App().MessageBoxCalls().size(), 1u);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(path(u"snare.wav"_s))));
    QVERIFY(QFileInfo::exists(QString::fromStdString(decoy)));
    QVERIFY(!listed().contains(u"snare.wav"_s));
    QCOMPARE(listed(), onDisk());
    // Reading the list again made the browse folder current again.
    char here[4096];
    QVERIFY(::getcwd(here, sizeof here));
    // getcwd gives a path with symlinks resolved, so it is compared with the canonical path of the
    // temporary folder.
    QCOMPARE(QString::fromUtf8(here), QDir(folder_->path()).canonicalPath());
}

// QTEST_MAIN creates the application object and runs every slot in order, with init and cleanup
// around each test.
QTEST_MAIN(TestDelete)
#include "tst_delete.moc"
