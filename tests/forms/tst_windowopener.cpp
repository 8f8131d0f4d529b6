/*
 * Checks how the running window handles a path handed to it by a later launch, through
 * OpenHandedPath on Form1. It should browse to a folder, select, show, play and summarise a WAV,
 * and refuse a missing or unlisted file or any path while a modal dialog is up. initTestCase
 * builds one fixture tree under a temporary folder; each test calls start() for a fresh
 * ProgramUnderTest in /start, and cleanup() destroys it. The data rows give the expected outcome,
 * the folder both list boxes must show, the selection, the info labels, the number of plays and
 * the error box text. Error boxes are answered ahead of time through QueueMessageBoxAnswer and
 * arrive from the event loop after the call returns.
 */
#include "app/WindowOpener.h"
#include "forms/Unit3.h"
#include "forms/tavu.h"
#include "platform/vcl/DisplayName.h"
#include "platform/vcl/ListItemModel.h"
#include "tests/forms/ProgramUnderTest.h"
#include "tools/wavgen/WavGen.h"

#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;
using namespace std::string_literals;
using Outcome = sonabel::app::HandedPathResult::Outcome;

Q_DECLARE_METATYPE(Outcome)

namespace {

// "サウンド" in CP932: not UTF-8.
const std::string kCp932Folder = "\x83\x54\x83\x45\x83\x93\x83\x68";

// Decodes the bytes as UTF-8; only used for the start folder, whose path the fixture builds from
// the temporary folder and "/start".
QString Text(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The three info captions in order, compared with a row's labels column; each is empty while no
// WAV is summarised.
QStringList InfoLabels()
{
    return { Form1->Label2->Caption(), Form1->Label3->Caption(), Form1->Label4->Caption() };
}

// Walks every item rather than only the current one, so a second selected name would make the
// comparison fail; DisplayName turns the CP932 caption into the readable name the row expects.
QStringList SelectedNames()
{
    QStringList names;
    TListItems* items = Form1->ListView1->Items();
    for (int i = 0; i < items->Count(); ++i) {
        if (items->Item(i).Selected())
            names << DisplayName(items->Item(i).Caption());
    }
    return names;
}

} // namespace

// The running window's side of a later launch: it goes to the folder or file it is handed, as
// the user would get there, and refuses what it cannot open without leaving its folder.
class TestWindowOpener : public QObject {
    Q_OBJECT

private:
    // dir_ owns the fixture tree; root_ is its canonical path, so root_ plus a row's relative path
    // is byte-equal to what the list boxes report.
    QTemporaryDir dir_;
    std::string root_;
    std::unique_ptr<ProgramUnderTest> program_;

    // Every test begins in /start; the model is committed after the form shows, so /start's
    // listing (a.wav only) is in place before any path is handed.
    void start()
    {
        program_ = std::make_unique<ProgramUnderTest>(Text(root_ + "/start"));
        program_->ShowMainForm();
        Form1->ListView1->Model().Commit();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        root_ = std::filesystem::canonical(dir_.path().toStdString()).string();
        namespace wavgen = sonabel::wavgen;
        // Three folders: /start with one WAV and one text-named file, /many with 150 WAVs, and one
        // with a non-UTF-8 name holding a single WAV.
        for (const std::string& folder : { "/start"s, "/many"s, '/' + kCp932Folder })
            QVERIFY(std::filesystem::create_directory(root_ + folder));
        QVERIFY(wavgen::WriteToneWav(root_ + "/start/a.wav", {}));
        // notes.txt holds tone data too, so its refusal later does not come from reading the
        // content.
        QVERIFY(wavgen::WriteToneWav(root_ + "/start/notes.txt", {}));
        // Enough long names for several columns wider than the list, so the last is out of view.
        for (int i = 0; i < 150; ++i) {
            // The numbers 1000 to 1149 keep every name the same width; the row for the far end of
            // the list hands in 1149, the last one made.
            const std::string name = "/many/scroll " + std::to_string(1000 + i) + " ab.wav";
            // 48000 and 2 are what the row expects to see as 48000Hz and ステレオ; the default {} tone
            // shows as 44100Hz and モノラル in the CP932 row.
            QVERIFY(wavgen::WriteToneWav(root_ + name, { 48000, 2, 0, 440.0, 0.02, 0.5 }));
        }
        QVERIFY(wavgen::WriteToneWav(root_ + '/' + kCp932Folder + "/\x83\x68.wav", {}));
    }

    void cleanupTestCase()
    {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }

    // Runs after every test function and data row, so each start() builds a fresh program and
    // form.
    void cleanup() { program_.reset(); }

    void opensHandedPaths_data()
    {
        QTest::addColumn<QByteArray>("path"); // under the fixture root; empty for none
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QByteArray>("browse"); // under the fixture root
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("plays");
        QTest::addColumn<QString>("box");

        const QStringList none;
        // empty is what InfoLabels gives with no summary; none is the empty selection.
        const QStringList empty { QString(), QString(), QString() };
        QTest::newRow("a folder: the window goes there, nothing selected")
            << QByteArray("/many") << Outcome::Opened << QByteArray("/many") << none << empty << 0
            << QString();
        QTest::newRow("a WAV far down the list: selected, in view, played and summarised")
            << QByteArray("/many/scroll 1149 ab.wav") << Outcome::Opened << QByteArray("/many")
            << QStringList { u"scroll 1149 ab.wav"_s }
            << QStringList { u"サンプル周波数:48000Hz"_s, u"ビット数:16bit"_s, u"ステレオ"_s } << 1
            << QString();
        QTest::newRow("a non-UTF-8 folder and file, byte for byte")
            << QByteArray::fromStdString('/' + kCp932Folder + "/\x83\x68.wav") << Outcome::Opened
            << QByteArray::fromStdString('/' + kCp932Folder) << QStringList { u"ド.wav"_s }
            << QStringList { u"サンプル周波数:44100Hz"_s, u"ビット数:16bit"_s, u"モノラル"_s } << 1
            << QString();
        // An empty path stays an empty std::string (not the bare root), so the window stays in
        // /start.
        QTest::newRow("no path: the window only comes to the front")
            << QByteArray() << Outcome::Opened << QByteArray("/start") << none << empty << 0
            << QString();
        // The box text is matched with contains, so only the part of the path after the fixture
        // root has to appear in the message.
        QTest::newRow("a missing file: refused, the window stays, its box names the path")
            << QByteArray("/many/gone.wav") << Outcome::CannotOpen << QByteArray("/start") << none
            << empty << 0 << u"/many/gone.wav]を開けません: ファイルが見つかりません"_s;
        QTest::newRow("a file the list does not show: refused")
            << QByteArray("/start/notes.txt") << Outcome::CannotOpen << QByteArray("/start") << none
            << empty << 0 << u"/start/notes.txt]を開けません: WAV ファイルではありません"_s;
    }
    void opensHandedPaths()
    {
        QFETCH(QByteArray, path);
        QFETCH(Outcome, outcome);
        QFETCH(QByteArray, browse);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, labels);
        QFETCH(int, plays);
        QFETCH(QString, box);
        start();
        // The answer is queued before the call, so the modal error box that the message loop shows
        // later closes by itself.
        if (!box.isEmpty())
            Application->QueueMessageBoxAnswer(IDOK);

        const std::string full = path.isEmpty() ? std::string() : root_ + path.toStdString();
        // Every row hands the path to the window that start() has just left in /start.
        const sonabel::app::HandedPathResult result = sonabel::app::OpenHandedPath(*Form1, full);

        QCOMPARE(result.outcome, outcome);
        // A reason is given exactly when the path is refused.
        QCOMPARE(result.reason.empty(), outcome == Outcome::Opened);
        // Both the file list and the folder list must end up in the same folder; after a refusal
        // that is still /start.
        QCOMPARE(QByteArray::fromStdString(Form1->FileListBox1->Directory()),
            QByteArray::fromStdString(root_) + browse);
        QCOMPARE(QByteArray::fromStdString(Form1->DirectoryListBox1->Directory()),
            QByteArray::fromStdString(root_) + browse);
        QCOMPARE(SelectedNames(), selected);
        QCOMPARE(InfoLabels(), labels);
        // One play for each row that selects a WAV, none otherwise.
        QCOMPARE(static_cast<int>(program_->Sound().Count()), plays);
        QCOMPARE(Form1->Label1->Caption(), QString());
        if (!selected.isEmpty()) {
            TListView* list = Form1->ListView1;
            const QModelIndex index = list->currentIndex();
            // The current index must be the selected item, so keyboard movement carries on from
            // it.
            QCOMPARE(DisplayName(list->Items()->Item(index.row()).Caption()), selected.first());
            const QRect item = list->visualRect(index);
            // Checked mainly for the 1149 row, whose item starts far outside the viewport; the
            // message gives the item's rectangle and the viewport size.
            QVERIFY2(list->viewport()->rect().contains(item),
                qPrintable(u"the selected name is out of view: %1,%2 %3x%4 in %5x%6"_s.arg(item.x())
                               .arg(item.y())
                               .arg(item.width())
                               .arg(item.height())
                               .arg(list->viewport()->width())
                               .arg(list->viewport()->height())));
            // The list must have focus, so keys act on the selected WAV at once.
            QVERIFY(list->hasFocus());
        }
        // The error box comes after the answer, from the message loop.
        if (box.isEmpty()) {
            // One pass of the event loop lets any posted box show before the check that none did.
            QCoreApplication::processEvents();
            QVERIFY(Application->MessageBoxCalls().empty());
        } else {
            // QTRY keeps running the event loop until the box has been shown, up to its default
            // timeout.
            QTRY_COMPARE(Application->MessageBoxCalls().size(), std::size_t(1));
            const TApplication::MessageBoxCall& call = Application->MessageBoxCalls().front();
            QVERIFY2(call.text.contains(box), qPrintable(call.text));
            QCOMPARE(call.caption, u"Sonabel_V1.4"_s);
            QCOMPARE(call.flags, unsigned(MB_OK | MB_ICONSTOP));
        }
    }

    // A file added since the folder was read shows when a later launch names the folder again.
    void rereadsTheOpenFolder()
    {
        // b.wav is written after start() has read /start, so the list can only show it if handing
        // its path makes the window read the folder again.
        start();
        QVERIFY(sonabel::wavgen::WriteToneWav(root_ + "/start/b.wav", {}));
        const auto result = sonabel::app::OpenHandedPath(*Form1, root_ + "/start/b.wav");
        QCOMPARE(result.outcome, Outcome::Opened);
        // Two items, a.wav and b.wav; notes.txt stays out of the list.
        QCOMPARE(Form1->ListView1->Items()->Count(), 2);
        QCOMPARE(SelectedNames(), QStringList { u"b.wav"_s });
        // The fixture is shared; refusesWhileADialogIsOpen expects one item in /start again.
        std::filesystem::remove(root_ + "/start/b.wav");
    }

    // Nothing changes under a modal dialog (a delete question would otherwise act on another
    // folder): the dialog comes to the front and the path is refused.
    void refusesWhileADialogIsOpen()
    {
        start();
        std::optional<sonabel::app::HandedPathResult> result;
        // A zero timer fires inside ShowModal's own event loop, so the path is handed while Form3
        // is modal; setting the modal result then ends ShowModal.
        QTimer::singleShot(0, qApp, [&] {
            result = sonabel::app::OpenHandedPath(*Form1, root_ + "/many");
            Form3->setModalResult(mrCancel);
        });
        Form3->ShowModal();
        // The lambda has run before ShowModal returned, or the result would be empty.
        QVERIFY(result.has_value());
        QCOMPARE(result->outcome, Outcome::Busy);
        // Neither the folder nor the listing may change under the dialog.
        QCOMPARE(QByteArray::fromStdString(Form1->FileListBox1->Directory()),
            QByteArray::fromStdString(root_ + "/start"));
        QCOMPARE(Form1->ListView1->Items()->Count(), 1);
    }
};

QTEST_MAIN(TestWindowOpener)
#include "tst_windowopener.moc"
