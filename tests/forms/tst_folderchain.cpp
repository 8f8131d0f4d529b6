// The browser window's folder chain on real fixture folders: what the WAV list holds after a
// folder opens, how a click or an arrow key opens it, what a click on the open folder or a pick
// of the selected volume rebuilds, and a folder that has gone meanwhile.
#include "tests/forms/ProgramUnderTest.h"

#include "forms/tavu.h"
#include "platform/files/CurrentDirectory.h"
#include "platform/files/OpenForReading.h"
#include "tests/forms/RecordedSound.h"
#include "tools/wavgen/WavGen.h"

#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const std::string kCp932Folder = "\x95\x5c\x8e\xa6"; // 表示 in CP932: the first trail byte is 0x5C
const std::string kLatin1Name = "caf\xe9 m\xfcsli.wav";

void Touch(const std::string& path, mode_t mode = 0644)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    QVERIFY2(fd >= 0, path.c_str());
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

// What the list draws, once the view has caught up with the items added.
QStringList Shown(TListView* list)
{
    QCoreApplication::processEvents();
    QStringList shown;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        shown << list->model()->index(row, 0).data().toString();
    return shown;
}

std::vector<std::string> Captions(TListView* list)
{
    std::vector<std::string> captions;
    for (int i = 0; i < list->Items()->Count(); ++i)
        captions.push_back(list->Items()->Item(i).Caption());
    return captions;
}

// Removes a chain of `levels` folders named `segment` under `top`, deepest first, by folder
// descriptors: its full path is longer than any path call takes.
void RemoveDeepChain(const std::string& top, const std::string& segment, int levels)
{
    std::vector<int> fds { ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
    for (int i = 0; i < levels && fds.back() >= 0; ++i)
        fds.push_back(::openat(fds.back(), segment.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fds.back() >= 0)
        (void)::unlinkat(fds.back(), "deep.wav", 0);
    for (std::size_t i = fds.size() - 1; i > 0; --i) {
        if (fds[i] >= 0)
            ::close(fds[i]);
        if (fds[i - 1] >= 0)
            (void)::unlinkat(fds[i - 1], segment.c_str(), AT_REMOVEDIR);
    }
    if (fds.front() >= 0)
        ::close(fds.front());
}

// Qt cannot remove names that are not UTF-8, so the fixture goes the POSIX way.
void RemoveTree(const std::string& root)
{
    ::nftw(
        root.c_str(),
        [](const char* path, const struct stat*, int, FTW*) { return std::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

} // namespace

class TstFolderChain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data();
    void init();
    void cleanup();

    void openedFolderListsItsWavFiles_data();
    void openedFolderListsItsWavFiles();
    void arrowKeyOpensFolderAtOnce_data();
    void arrowKeyOpensFolderAtOnce();
    void rebuildWithoutReread_data();
    void rebuildWithoutReread();
    void removedFolderChangesNothing();
    void cp932FolderAndItsAncestorEntriesOpenTheRightFolders();
    void startDeeperThanPathMaxLeavesADefinedWindow();
    void clicksReachFoldersDeeperThanPathMax();

private:
    std::string Top() const { return dir_->path().toStdString(); }
    std::string In(const std::string& name) const { return Top() + "/" + name; }
    int EntryOf(const std::string& path) const;
    void ClickEntry(const std::string& path);
    void CheckBrowseFolder(const std::string& folder);

    std::unique_ptr<QTemporaryDir> dir_;
    // Past the grace, what a handler does after its storage call comes from the event loop.
    void settle() { QVERIFY(program_->WaitForStorage()); }
    std::unique_ptr<ProgramUnderTest> program_;
};

void TstFolderChain::initTestCase_data()
{
    ProgramUnderTest::AddStorageGraceRows();
}

void TstFolderChain::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    dir_->setAutoRemove(false);
    for (const std::string& folder : { std::string("cases"), std::string("natural"), kCp932Folder,
             std::string("latin"), std::string("empty"), std::string("gone"),
             std::string("cases/loops.wav"), std::string("cases/x3.wav"), kCp932Folder + "/inner" })
        QCOMPARE(::mkdir(In(folder).c_str(), 0755), 0);
    for (const char* name : { "A.WAV", "b.Wav", "x.wav", ".h.wav", "notes.txt", "x.wav.bak" })
        Touch(In(std::string("cases/") + name));
    Touch(In("cases/ro.wav"), 0444);
    QCOMPARE(::mkfifo(In("cases/x1.wav").c_str(), 0644), 0);
    QCOMPARE(::symlink("nowhere.wav", In("cases/x2.wav").c_str()), 0);
    for (const char* name : { "kick 10.wav", "kick 2.wav", "Kick 1.wav" })
        Touch(In(std::string("natural/") + name));
    Touch(In(kCp932Folder + "/t.wav"));
    Touch(In(kCp932Folder + "/inner/i.wav"));
    Touch(In("latin/" + kLatin1Name));
    Touch(In("top.wav"));
    program_ = std::make_unique<ProgramUnderTest>(dir_->path());
    program_->ShowMainForm();
}

void TstFolderChain::cleanup()
{
    program_.reset();
    RemoveTree(Top());
    dir_.reset();
}

int TstFolderChain::EntryOf(const std::string& path) const
{
    for (int i = 0; i < Form1->DirectoryListBox1->count(); ++i) {
        if (Form1->DirectoryListBox1->GetItemPath(i) == path)
            return i;
    }
    return -1;
}

void TstFolderChain::ClickEntry(const std::string& path)
{
    const int entry = EntryOf(path);
    QVERIFY2(entry >= 0, path.c_str());
    TDirectoryListBox* folders = Form1->DirectoryListBox1;
    folders->scrollToItem(folders->item(entry));
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {},
        folders->visualItemRect(folders->item(entry)).center());
    settle();
}

// After every completed operation the browse folder is the folder list's, the file list's and
// the process's current directory.
void TstFolderChain::CheckBrowseFolder(const std::string& folder)
{
    QCOMPARE(sonabel::files::CurrentDirectory(), folder);
    QCOMPARE(Form1->DirectoryListBox1->Directory(), folder);
    QCOMPARE(Form1->FileListBox1->Directory(), folder);
    QCOMPARE(Form1->DirectoryListBox1->GetItemPath(Form1->DirectoryListBox1->ItemIndex()), folder);
}

void TstFolderChain::openedFolderListsItsWavFiles_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QList<QByteArray>>("captions");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow(
        "letter case kept, hidden, FIFO, broken link and folders left out, read-only listed")
        << QByteArray("cases") << QList<QByteArray> { "A.WAV", "b.Wav", "ro.wav", "x.wav" }
        << QStringList { u"A.WAV"_s, u"b.Wav"_s, u"ro.wav"_s, u"x.wav"_s };
    QTest::newRow("natural order: kick 2 before kick 10, case ignored")
        << QByteArray("natural") << QList<QByteArray> { "Kick 1.wav", "kick 2.wav", "kick 10.wav" }
        << QStringList { u"Kick 1.wav"_s, u"kick 2.wav"_s, u"kick 10.wav"_s };
    QTest::newRow("a folder named with 表 in CP932 bytes opens and lists its files")
        << QByteArray::fromStdString(kCp932Folder) << QList<QByteArray> { "t.wav" }
        << QStringList { u"t.wav"_s };
    QTest::newRow("a name that is not UTF-8 shows readably and keeps its bytes")
        << QByteArray("latin") << QList<QByteArray> { QByteArray::fromStdString(kLatin1Name) }
        << QStringList { u"caf\u00e9 m\u00fcsli.wav"_s };
    QTest::newRow("a folder without WAV files gives an empty list")
        << QByteArray("empty") << QList<QByteArray> {} << QStringList {};
}

void TstFolderChain::openedFolderListsItsWavFiles()
{
    QFETCH(QByteArray, folder);
    QFETCH(QList<QByteArray>, captions);
    QFETCH(QStringList, shown);
    QCOMPARE(Captions(Form1->ListView1), std::vector<std::string> { "top.wav" });
    Form1->ListView1->Items()->Item(0).setSelected(true);
    for (TLabel* label : { Form1->Label2, Form1->Label3, Form1->Label4 })
        label->setCaption(u"44100Hz"_s);
    Form1->Label1->setCaption(u"status"_s);
    Form1->DirectoryListBox1->setFocus();
    QTRY_VERIFY(Form1->DirectoryListBox1->hasFocus());

    const std::string path = In(folder.toStdString());
    ClickEntry(path);
    CheckBrowseFolder(path);
    std::vector<std::string> expected;
    for (const QByteArray& caption : captions)
        expected.push_back(caption.toStdString());
    QCOMPARE(Captions(Form1->ListView1), expected);
    QCOMPARE(Shown(Form1->ListView1), shown);
    QCOMPARE(Form1->ListView1->SelCount(), 0);
    for (TLabel* label : { Form1->Label2, Form1->Label3, Form1->Label4 })
        QCOMPARE(label->Caption(), QString());
    // Past the grace the status line said "Loading.." while the folder was read.
    QCOMPARE(Form1->Label1->Caption(), ProgramUnderTest::PastTheGrace() ? QString() : u"status"_s);
    QVERIFY(Form1->DirectoryListBox1->hasFocus());
    // Every caption names its file in the current directory, byte for byte.
    for (const std::string& caption : expected)
        QVERIFY2(sonabel::files::OpenForReading(caption).valid(), caption.c_str());
    QVERIFY(program_->App().MessageBoxCalls().empty());

    // Its subfolders, those named like sound files too, are in the folder list only.
    if (folder == "cases") {
        QVERIFY(EntryOf(In("cases/loops.wav")) > EntryOf(path));
        QVERIFY(EntryOf(In("cases/x3.wav")) > EntryOf(path));
        QCOMPARE(Form1->DirectoryListBox1->count(), EntryOf(path) + 3);
    }
    // Back up to the start folder through its entry.
    ClickEntry(Top());
    CheckBrowseFolder(Top());
    QCOMPARE(Captions(Form1->ListView1), std::vector<std::string> { "top.wav" });
}

void TstFolderChain::arrowKeyOpensFolderAtOnce_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("offset");
    QTest::newRow("Down opens the first subfolder") << int(Qt::Key_Down) << 1;
    QTest::newRow("Up opens the parent folder") << int(Qt::Key_Up) << -1;
}

void TstFolderChain::arrowKeyOpensFolderAtOnce()
{
    QFETCH(int, key);
    QFETCH(int, offset);
    TDirectoryListBox* folders = Form1->DirectoryListBox1;
    folders->setFocus();
    QTRY_VERIFY(folders->hasFocus());
    const int start = folders->ItemIndex();
    QCOMPARE(folders->GetItemPath(start), Top());
    const std::string target = folders->GetItemPath(start + offset);
    QVERIFY(!target.empty());
    Form1->Label2->setCaption(u"16bit"_s);
    QTest::keyClick(folders, static_cast<Qt::Key>(key));
    settle();
    CheckBrowseFolder(target);
    QVERIFY(folders->hasFocus());
    QCOMPARE(Form1->Label2->Caption(), QString());
    QCOMPARE(Form1->ListView1->SelCount(), 0);
    QCOMPARE(Form1->ListView1->Items()->Count(), Form1->FileListBox1->Count());
    if (offset > 0)
        QCOMPARE(Captions(Form1->ListView1),
            (std::vector<std::string> { "A.WAV", "b.Wav", "ro.wav", "x.wav" }));
}

void TstFolderChain::rebuildWithoutReread_data()
{
    QTest::addColumn<bool>("viaDriveBox");
    QTest::newRow("a click on the open folder's entry") << false;
    QTest::newRow("a pick of the selected volume") << true;
}

void TstFolderChain::rebuildWithoutReread()
{
    QFETCH(bool, viaDriveBox);
    ClickEntry(In("cases"));
    CheckBrowseFolder(In("cases"));
    Form1->ListView1->Items()->Item(2).setSelected(true);
    QCOMPARE(Form1->ListView1->SelCount(), 1);
    Form1->Label2->setCaption(u"44100Hz"_s);
    Form1->Label3->setCaption(u"16bit"_s);
    Form1->Label4->setCaption(u"Stereo"_s);
    Form1->Label1->setCaption(u"status"_s);
    Touch(In("cases/new.wav"));

    if (viaDriveBox) {
        TDriveComboBox* drives = Form1->DriveComboBox1;
        const int index = drives->currentIndex();
        QVERIFY(index >= 0);
        drives->setCurrentIndex(index);
        Q_EMIT drives->activated(index);
    } else {
        ClickEntry(In("cases"));
    }
    CheckBrowseFolder(In("cases"));
    QCOMPARE(Captions(Form1->ListView1),
        (std::vector<std::string> { "A.WAV", "b.Wav", "ro.wav", "x.wav" }));
    QCOMPARE(Form1->ListView1->SelCount(), 0);
    for (TLabel* label : { Form1->Label2, Form1->Label3, Form1->Label4 })
        QCOMPARE(label->Caption(), QString());
    QCOMPARE(Form1->Label1->Caption(), u"status"_s);
    QVERIFY(program_->App().MessageBoxCalls().empty());
}

void TstFolderChain::removedFolderChangesNothing()
{
    Form1->ListView1->Items()->Item(0).setSelected(true);
    Form1->Label2->setCaption(u"44100Hz"_s);
    Form1->Label3->setCaption(u"16bit"_s);
    Form1->Label4->setCaption(u"Mono"_s);
    const int entries = Form1->DirectoryListBox1->count();
    QCOMPARE(::rmdir(In("gone").c_str()), 0);

    program_->App().QueueMessageBoxAnswer(IDOK);
    ClickEntry(In("gone"));
    QCOMPARE(program_->App().MessageBoxCalls().size(), 1u);
    const auto& call = program_->App().MessageBoxCalls().front();
    QCOMPARE(call.text, u"ファイルが見つかりません."_s);
    QCOMPARE(call.caption, u"Sonabel_V1.4"_s);
    QCOMPARE(call.flags, 0x10u);

    QCOMPARE(sonabel::files::CurrentDirectory(), Top());
    QCOMPARE(Form1->DirectoryListBox1->Directory(), Top());
    QCOMPARE(Form1->FileListBox1->Directory(), Top());
    QCOMPARE(Form1->DirectoryListBox1->count(), entries);
    // The selection goes back to the folder that is listed, so that Copy, which builds its
    // source from the selected entry, names the listed folder too.
    QCOMPARE(Form1->DirectoryListBox1->GetItemPath(Form1->DirectoryListBox1->ItemIndex()), Top());
    QCOMPARE(Captions(Form1->ListView1), std::vector<std::string> { "top.wav" });
    QCOMPARE(Form1->ListView1->SelCount(), 1);
    QCOMPARE(Form1->Label2->Caption(), u"44100Hz"_s);
    QCOMPARE(Form1->Label3->Caption(), u"16bit"_s);
    QCOMPARE(Form1->Label4->Caption(), u"Mono"_s);

    // The window goes on: another folder opens normally.
    ClickEntry(In("natural"));
    CheckBrowseFolder(In("natural"));
    QCOMPARE(Form1->ListView1->Items()->Count(), 3);
}

void TstFolderChain::cp932FolderAndItsAncestorEntriesOpenTheRightFolders()
{
    const std::string folder = In(kCp932Folder);
    ClickEntry(folder);
    CheckBrowseFolder(folder);
    QCOMPARE(Form1->DirectoryListBox1->currentItem()->text(), u"表示"_s);
    ClickEntry(folder + "/inner");
    CheckBrowseFolder(folder + "/inner");
    QCOMPARE(Captions(Form1->ListView1), std::vector<std::string> { "i.wav" });
    // The entry of the folder whose name ends in the 0x5C byte leads back to it, not elsewhere.
    const int ancestor = EntryOf(folder);
    QVERIFY(ancestor >= 0);
    QCOMPARE(Form1->DirectoryListBox1->item(ancestor)->text(), u"表示"_s);
    ClickEntry(folder);
    CheckBrowseFolder(folder);
    QCOMPARE(Captions(Form1->ListView1), std::vector<std::string> { "t.wav" });
    QVERIFY(program_->App().MessageBoxCalls().empty());
}

// Started in a folder whose path is longer than PATH_MAX: whatever cannot work there, the
// program says so at most once, and the window is in a defined state: its labels empty, never
// their design-time captions, and the list holding no name it cannot stand behind.
void TstFolderChain::startDeeperThanPathMaxLeavesADefinedWindow()
{
    program_.reset();
    const std::string segment(200, 'd');
    constexpr int kLevels = 25; // about 5,000 bytes of path
    QCOMPARE(::chdir(Top().c_str()), 0);
    for (int i = 0; i < kLevels; ++i) {
        QCOMPARE(::mkdir(segment.c_str(), 0755), 0);
        QCOMPARE(::chdir(segment.c_str()), 0);
    }
    Touch("deep.wav");
    char probe[PATH_MAX];
    QVERIFY2(::getcwd(probe, sizeof probe) == nullptr, "the folder should be deeper than PATH_MAX");

    {
        ProgramUnderTest program(u"."_s);
        program.App().QueueMessageBoxAnswer(IDOK);
        program.ShowMainForm();
        QVERIFY2(program.App().MessageBoxCalls().size() <= 1,
            qPrintable(QString::number(program.App().MessageBoxCalls().size())));
        QCOMPARE(Form1->Label1->Caption(), QString());
        QCOMPARE(Form1->Label2->Caption(), QString());
        QCOMPARE(Form1->Label3->Caption(), QString());
        QCOMPARE(Form1->Label4->Caption(), QString());
        const QStringList listed = Shown(Form1->ListView1);
        QVERIFY2(listed.isEmpty() || listed == QStringList({ u"deep.wav"_s }),
            qPrintable(listed.join(u", "_s)));
    }
    QCOMPARE(::chdir(Top().c_str()), 0);
    RemoveDeepChain(Top(), segment, kLevels);
}

// Each folder is opened from the one held open, so clicks go on below PATH_MAX, where no path
// reaches: the names there are listed, played and summarised from the held folder.
void TstFolderChain::clicksReachFoldersDeeperThanPathMax()
{
    const std::string segment(200, 'd');
    constexpr int kLevels = 25; // about 5,000 bytes of path
    {
        QCOMPARE(::chdir(Top().c_str()), 0);
        for (int i = 0; i < kLevels; ++i) {
            QCOMPARE(::mkdir(segment.c_str(), 0755), 0);
            QCOMPARE(::chdir(segment.c_str()), 0);
        }
        QVERIFY(sonabel::wavgen::WriteToneWav("deep.wav", {}));
        QCOMPARE(::chdir(Top().c_str()), 0);
    }
    // Started again, so the folder list shows the chain's first folder.
    program_.reset();
    program_ = std::make_unique<ProgramUnderTest>(dir_->path());
    program_->ShowMainForm();
    std::string path = Top();
    for (int i = 0; i < kLevels; ++i) {
        path += "/" + segment;
        ClickEntry(path);
        QCOMPARE(Form1->DirectoryListBox1->Directory(), path);
    }
    QVERIFY(path.size() > PATH_MAX);
    QCOMPARE(Form1->FileListBox1->Directory(), path);
    QCOMPARE(Shown(Form1->ListView1), QStringList({ u"deep.wav"_s }));
    QVERIFY(program_->App().MessageBoxCalls().empty());

    const std::size_t before = program_->Sound().Count();
    Form1->ListView1->Items()->Item(0).setSelected(true);
    Form1->ListView1Click(Form1->ListView1);
    settle();
    QCOMPARE(program_->Sound().Since(before),
        QStringList({ RecordedSound::PlayEntry(u"deep.wav"_s, QString::fromStdString(path)) }));
    QCOMPARE(Form1->Label2->Caption(), u"サンプル周波数:44100Hz"_s);

    QCOMPARE(::chdir(Top().c_str()), 0);
    program_.reset();
    RemoveDeepChain(Top(), segment, kLevels);
}

QTEST_MAIN(TstFolderChain)
#include "tst_folderchain.moc"
