// The drive box with its folder list and file list, on fixture volumes made of folders: the
// entries, the volume selected at the start, what a pick moves, and a volume or a folder that
// cannot be made current.
#include "tests/platform/vcl/VclTestApp.h"

#include "tests/platform/vcl/FolderChainControls.h"

#include "platform/files/CurrentDirectory.h"
#include "platform/files/MountTable.h"
#include "platform/files/StorageWorkers.h"
#include "platform/vcl/DisplayName.h"
#include "platform/vcl/TDirectoryListBox.h"
#include "platform/vcl/TDriveComboBox.h"
#include "platform/vcl/TFileListBox.h"
#include "platform/vcl/Volumes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using sonabel::files::Volume;
using sonabel::files::VolumeKind;

namespace {

// Joins a fixture-relative name onto the temporary folder with one slash and no normalising. For
// example, "data/sub" gives "<tmp>/data/sub". IndexOf only matches because the mount points are
// built with this same spelling.
std::string Path(const QTemporaryDir& dir, const char* name)
{
    return dir.path().toStdString() + "/" + name;
}

// Creates an empty file or truncates an existing one. On failure QVERIFY returns only from this
// helper, so the failure is recorded but the calling test runs on.
void Touch(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Fixture volumes: the root, a network share, a removable stick, a disk with a label, a disk
// without one, and two that cannot be made current.
struct Machine {
    // Members are destroyed after the destructor body. The current directory is therefore moved
    // back out of these folders before they are deleted.
    QTemporaryDir dir;
    // Kept in the order the box is expected to list them, since driveEntries compares row i with
    // element i. IndexOf's result is also used directly as a box index. "gone" is never created
    // and "notafolder" is a plain file; these are the two volumes that cannot be made current.
    std::vector<Volume> volumes;
    // Read when the Machine is built, before any Chain changes the current directory.
    std::string previous = sonabel::files::CurrentDirectory();

    Machine()
    {
        // mkdir does not create parents, so each parent comes before its children. The results are
        // not checked.
        for (const char* folder :
            { "net", "stick", "data", "data/sub", "data/sub/deeper", "plain" })
            ::mkdir(Path(dir, folder).c_str(), 0755);
        // Gives the usual start folder data/sub one file. The stick gets b.wav so that a pick of
        // it lists one file, and net stays empty.
        Touch(Path(dir, "data/sub/a.wav"));
        Touch(Path(dir, "stick/b.wav"));
        Touch(Path(dir, "notafolder"));
        volumes = {
            { "/", VolumeKind::Fixed, "", "/dev/root", "ext4" },
            { Path(dir, "data"), VolumeKind::Fixed, "Data 01", "/dev/sdb1", "ext4" },
            { Path(dir, "gone"), VolumeKind::Removable, "", "/dev/sdc1", "vfat" },
            { Path(dir, "net"), VolumeKind::Network, "", "//Server/Share", "cifs" },
            { Path(dir, "notafolder"), VolumeKind::Removable, "", "/dev/sdd1", "vfat" },
            { Path(dir, "plain"), VolumeKind::Fixed, "", "/dev/sde1", "xfs" },
            { Path(dir, "stick"), VolumeKind::Removable, "", "/dev/sdf1", "vfat" },
        };
        // The lambda captures a copy of the list as it is now. Later edits to volumes are not seen
        // by the source.
        SetVolumeSourceForTests([v = volumes] { return v; });
    }
    ~Machine() { (void)sonabel::files::SetCurrentDirectory(previous); }
    // A name starting with '/' is taken as absolute, any other name as relative to the fixture
    // folder. The search is for exact string equality and gives -1 when nothing matches. For
    // example, "/" gives 0, "data" gives 1 and "stick" gives 6.
    int IndexOf(const char* name) const
    {
        const std::string path = name[0] == '/' ? std::string(name) : Path(dir, name);
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            if (volumes[i].mountPoint == path)
                return static_cast<int>(i);
        }
        return -1;
    }
};

// A form with the folder chain on it, created in `start`, reading on storage workers of its own.
struct Chain {
    // Declared before workers, which is built from it, so it exists first. The form is destroyed
    // before both, so the form given these workers never outlives them.
    sonabel::files::MountTable mounts;
    sonabel::files::StorageWorkers workers { mounts };
    TestForm form { { 400, 300 }, TForm::bsSingle, TForm::poDesigned };
    // Filled from AddFolderChain in the constructor; Chain never deletes them.
    TDriveComboBox* drives = nullptr;
    TDirectoryListBox* folders = nullptr;
    TFileListBox* files = nullptr;
    // Counts OnChange calls. folderAtChange records the current directory inside the handler,
    // which shows whether the chain had already moved when OnChange fired.
    int changes = 0;
    std::string folderAtChange;

    explicit Chain(const std::string& start)
    {
        // The current directory is set before any control exists, because the tests expect the box
        // and folder list to start from it. qFatal ends the whole run, since no test can run in
        // the wrong folder.
        if (sonabel::files::SetCurrentDirectory(start) != 0)
            qFatal("cannot start in %s", start.c_str());
        form.SetStorage(workers);
        const FolderChainControls controls = AddFolderChain(form, 196);
        drives = controls.drives;
        folders = controls.folders;
        files = controls.files;
        form.Finish();
        // Installed only after Finish, so nothing done while the controls are built counts as a
        // change. selectsVolumeOfCurrentDirectory expects zero changes.
        drives->OnChange = [this](TObject*) {
            ++changes;
            folderAtChange = sonabel::files::CurrentDirectory();
        };
    }
    // Returns whether the window was exposed within QTest's default wait; each caller QVERIFYs it.
    bool Show()
    {
        form.show();
        return QTest::qWaitForWindowExposed(&form);
    }
    // What a pick in the drop-down does: the box shows the entry and reports it activated.
    void Pick(int index)
    {
        // In Qt, setCurrentIndex alone does not emit activated. Both steps are needed to look like
        // a user's pick.
        drives->setCurrentIndex(index);
        Q_EMIT drives->activated(index);
    }
};

} // namespace

// QTest runs each private slot as a test function. Each _data slot supplies the rows for the slot
// of the same name, and init runs before every one of them.
class TstFolderControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { app_ = MakeTestApplication(); }
    // Every test starts with no recorded message boxes, so the exact size checks below count only
    // its own boxes.
    void init() { app_->ClearMessageBoxCalls(); }

    void driveEntries_data();
    void driveEntries();
    void selectsVolumeOfCurrentDirectory_data();
    void selectsVolumeOfCurrentDirectory();
    void pickOfSelectedVolumeMovesNothingButFiresOnChange();
    void pickOfAnotherVolumeMovesChainBeforeOnChange_data();
    void pickOfAnotherVolumeMovesChainBeforeOnChange();
    void pickReturnsToFolderLastOpenedOnVolume();
    void volumeThatCannotBeMadeCurrent_data();
    void volumeThatCannotBeMadeCurrent();
    void folderThatCannotBeOpenedLeavesEveryControlOnTheListedOne_data();
    void folderThatCannotBeOpenedLeavesEveryControlOnTheListedOne();
    void folderRowsTakeTheStyleIconsOnceTheListHasPainted();

private:
    std::unique_ptr<TApplication> app_;
};

// Each row names a volume and the text expected after its mount point. For example, the label
// "Data 01" becomes " [data 01]", and the stick gets no suffix at all.
void TstFolderControls::driveEntries_data()
{
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("the root, a disk without a label") << u"/"_s << u" []"_s;
    QTest::newRow("a disk with a label, lower-cased in brackets") << u"data"_s << u" [data 01]"_s;
    QTest::newRow("a network share, its source lower-cased") << u"net"_s << u" //server/share"_s;
    QTest::newRow("a removable stick, nothing more") << u"stick"_s << QString();
    QTest::newRow("another disk without a label") << u"plain"_s << u" []"_s;
}

// First every row is checked against DriveEntryText, then the chosen row against a literal. This
// ties DriveEntryText to a fixed format.
void TstFolderControls::driveEntries()
{
    QFETCH(QString, volume);
    QFETCH(QString, suffix);
    Machine machine;
    Chain chain(Path(machine.dir, "data/sub"));
    QVERIFY(chain.Show());
    QCOMPARE(chain.drives->count(), static_cast<int>(machine.volumes.size()));
    for (int i = 0; i < chain.drives->count(); ++i)
        QCOMPARE(chain.drives->itemText(i),
            DisplayName(
                sonabel::files::DriveEntryText(machine.volumes[static_cast<std::size_t>(i)])));
    const QByteArray name = volume.toUtf8();
    const int index = machine.IndexOf(name.constData());
    QVERIFY(index >= 0);
    const QString mount
        = QString::fromStdString(machine.volumes[static_cast<std::size_t>(index)].mountPoint);
    QCOMPARE(chain.drives->itemText(index), mount + suffix);
    // Not editable, so the user can only pick an existing entry.
    QVERIFY(!chain.drives->isEditable());
}

void TstFolderControls::selectsVolumeOfCurrentDirectory_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("volume");
    QTest::newRow("a folder two levels into a disk selects the disk")
        << u"data/sub/deeper"_s << u"data"_s;
    QTest::newRow("a mount point selects its own volume") << u"stick"_s << u"stick"_s;
    // "." stands for the fixture folder itself, which lies under no listed mount point except "/".
    QTest::newRow("a folder on no other volume selects the root") << u"."_s << u"/"_s;
}

void TstFolderControls::selectsVolumeOfCurrentDirectory()
{
    QFETCH(QString, start);
    QFETCH(QString, volume);
    Machine machine;
    // "." is mapped to the folder's own path, since Path would append "/.".
    const std::string startPath = start == u"."_s ? machine.dir.path().toStdString()
                                                  : Path(machine.dir, start.toUtf8().constData());
    Chain chain(startPath);
    QVERIFY(chain.Show());
    const int expected = machine.IndexOf(volume.toUtf8().constData());
    // The expected entry is the volume with the longest mount point containing the start folder.
    // data/sub/deeper selects data (1), not "/", which also contains it.
    QCOMPARE(chain.drives->currentIndex(), expected);
    QCOMPARE(chain.drives->Drive(), machine.volumes[static_cast<std::size_t>(expected)].mountPoint);
    QCOMPARE(chain.folders->Directory(), startPath);
    // Selecting the starting volume fires no OnChange.
    QCOMPARE(chain.changes, 0);
}

void TstFolderControls::pickOfSelectedVolumeMovesNothingButFiresOnChange()
{
    Machine machine;
    const std::string start = Path(machine.dir, "data/sub");
    Chain chain(start);
    QVERIFY(chain.Show());
    QCOMPARE(chain.files->Count(), 1);
    chain.Pick(machine.IndexOf("data"));
    // A pick of the already selected volume still fires OnChange exactly once, but changes no
    // folder.
    QCOMPARE(chain.changes, 1);
    QCOMPARE(sonabel::files::CurrentDirectory(), start);
    QCOMPARE(chain.folders->Directory(), start);
    QCOMPARE(chain.files->Directory(), start);
    QCOMPARE(chain.drives->currentIndex(), machine.IndexOf("data"));
    QVERIFY(app_->MessageBoxCalls().empty());
}

void TstFolderControls::pickOfAnotherVolumeMovesChainBeforeOnChange_data()
{
    QTest::addColumn<QString>("volume");
    QTest::addColumn<int>("wavFiles");
    QTest::newRow("a removable stick") << u"stick"_s << 1;
    QTest::newRow("a network share") << u"net"_s << 0;
}

void TstFolderControls::pickOfAnotherVolumeMovesChainBeforeOnChange()
{
    QFETCH(QString, volume);
    QFETCH(int, wavFiles);
    Machine machine;
    Chain chain(Path(machine.dir, "data/sub"));
    QVERIFY(chain.Show());
    const int index = machine.IndexOf(volume.toUtf8().constData());
    const std::string mount = machine.volumes[static_cast<std::size_t>(index)].mountPoint;
    chain.Pick(index);
    QCOMPARE(chain.changes, 1);
    // Shows that the current directory was already on the new mount point when OnChange ran.
    QCOMPARE(chain.folderAtChange, mount);
    QCOMPARE(sonabel::files::CurrentDirectory(), mount);
    QCOMPARE(chain.folders->Directory(), mount);
    // The folder list selects the mount point's own row.
    QCOMPARE(chain.folders->GetItemPath(chain.folders->ItemIndex()), mount);
    QCOMPARE(chain.files->Directory(), mount);
    QCOMPARE(chain.files->Count(), wavFiles);
    QCOMPARE(chain.drives->currentIndex(), index);
    QCOMPARE(chain.drives->Drive(), mount);
}

void TstFolderControls::pickReturnsToFolderLastOpenedOnVolume()
{
    Machine machine;
    Chain chain(Path(machine.dir, "data/sub"));
    QVERIFY(chain.Show());
    // Moves within the data volume without a pick; changes stays at 0 until the picks below.
    chain.folders->SetDirectory(Path(machine.dir, "data/sub/deeper"));
    chain.Pick(machine.IndexOf("stick"));
    QCOMPARE(sonabel::files::CurrentDirectory(), Path(machine.dir, "stick"));
    chain.Pick(machine.IndexOf("data"));
    // Back on data, the chain opens the last folder used there (deeper), not the volume's mount
    // point.
    QCOMPARE(sonabel::files::CurrentDirectory(), Path(machine.dir, "data/sub/deeper"));
    QCOMPARE(chain.folders->Directory(), Path(machine.dir, "data/sub/deeper"));
    QCOMPARE(chain.changes, 2);
}

void TstFolderControls::volumeThatCannotBeMadeCurrent_data()
{
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("text");
    QTest::newRow("a mount point that is gone") << u"gone"_s << u"ファイルが見つかりません."_s;
    // One message text for a mount point that does not exist and another for one that is a file.
    QTest::newRow("a mount point that is a file") << u"notafolder"_s << u"不正なファイル名です."_s;
}

void TstFolderControls::volumeThatCannotBeMadeCurrent()
{
    QFETCH(QString, volume);
    QFETCH(QString, text);
    Machine machine;
    const std::string start = Path(machine.dir, "data/sub");
    Chain chain(start);
    QVERIFY(chain.Show());
    QCOMPARE(chain.files->Count(), 1);
    const int bad = machine.IndexOf(volume.toUtf8().constData());
    const int listRowsBefore = chain.folders->count();

    // Queued before the pick, so the message box it raises gets an answer without a user.
    // MessageBoxCalls records that box.
    app_->QueueMessageBoxAnswer(IDOK);
    chain.Pick(bad);
    QCOMPARE(app_->MessageBoxCalls().size(), 1u);
    QCOMPARE(app_->MessageBoxCalls()[0].text, text);
    QCOMPARE(app_->MessageBoxCalls()[0].caption, u"Sonabel_V1.4"_s);
    QCOMPARE(app_->MessageBoxCalls()[0].flags, 0x10u);
    QCOMPARE(chain.changes, 0);
    QCOMPARE(sonabel::files::CurrentDirectory(), start);
    QCOMPARE(chain.folders->Directory(), start);
    // An unchanged row count shows the folder list was not rebuilt.
    QCOMPARE(chain.folders->count(), listRowsBefore);
    QCOMPARE(chain.files->Directory(), start);
    QCOMPARE(chain.files->Count(), 1);
    // The box shows the listed folder's volume again, not the one that failed.
    const int listed = machine.IndexOf("data");
    QCOMPARE(chain.drives->currentIndex(), listed);
    QCOMPARE(chain.drives->Drive(), machine.volumes[static_cast<std::size_t>(listed)].mountPoint);

    // Picked again, it is tried again, and fails again the same way.
    app_->QueueMessageBoxAnswer(IDOK);
    // A failure is not remembered: the same volume is tried and fails again.
    chain.Pick(bad);
    QCOMPARE(app_->MessageBoxCalls().size(), 2u);
    QCOMPARE(app_->MessageBoxCalls()[1].text, text);
    QCOMPARE(chain.changes, 0);
    QCOMPARE(sonabel::files::CurrentDirectory(), start);
    QCOMPARE(chain.drives->currentIndex(), listed);

    // The folder list's own volume is the selected one: a pick of it only fires OnChange.
    chain.Pick(listed);
    QCOMPARE(app_->MessageBoxCalls().size(), 2u);
    QCOMPARE(chain.changes, 1);
    QCOMPARE(chain.drives->currentIndex(), listed);
    QCOMPARE(sonabel::files::CurrentDirectory(), start);
    QCOMPARE(chain.folders->Directory(), start);

    // A third volume moves it as usual.
    chain.Pick(machine.IndexOf("stick"));
    QCOMPARE(chain.changes, 2);
    QCOMPARE(sonabel::files::CurrentDirectory(), Path(machine.dir, "stick"));
    QCOMPARE(chain.folders->Directory(), Path(machine.dir, "stick"));
}

void TstFolderControls::folderThatCannotBeOpenedLeavesEveryControlOnTheListedOne_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("text");
    QTest::newRow("removed after it was listed") << u"removed"_s << u"ファイルが見つかりません."_s;
    QTest::newRow("replaced by a file after it was listed")
        << u"file"_s << u"不正なファイル名です."_s;
}

// A click on a subfolder that can no longer be opened: after the box, the folder list selects
// the folder it lists, which is also the current directory, the file list's folder and the
// drive box's volume, so anything that reads one of them finds the same folder.
void TstFolderControls::folderThatCannotBeOpenedLeavesEveryControlOnTheListedOne()
{
    QFETCH(QString, fault);
    QFETCH(QString, text);
    Machine machine;
    const std::string start = Path(machine.dir, "data");
    const std::string doomed = Path(machine.dir, "data/sub");
    Chain chain(start);
    // Wires a click to OpenCurrent, so a mouse click on a row tries to open that folder.
    chain.folders->OnClick = [&chain](TObject*) { chain.folders->OpenCurrent(); };
    QVERIFY(chain.Show());
    int row = -1;
    // Finds the row listing data/sub by its path. If paths repeated, the last match would win.
    for (int i = 0; i < chain.folders->count(); ++i) {
        if (chain.folders->GetItemPath(i) == doomed)
            row = i;
    }
    QVERIFY(row >= 0);
    // The row of the folder being listed, that is data itself.
    const int listedRow = chain.folders->currentRow();
    QCOMPARE(chain.folders->GetItemPath(listedRow), start);
    const int drive = chain.drives->currentIndex();

    // Deletes sub with deeper and a.wav after the list was built. The "file" row then puts a plain
    // file at the same path.
    QVERIFY(QDir(QString::fromStdString(doomed)).removeRecursively());
    if (fault == u"file")
        Touch(doomed);
    app_->QueueMessageBoxAnswer(IDOK);
    // visualItemRect is in viewport coordinates, which is why the click goes to the viewport.
    const QRect entry = chain.folders->visualItemRect(chain.folders->item(row));
    QTest::mouseClick(chain.folders->viewport(), Qt::LeftButton, {}, entry.center());

    QCOMPARE(app_->MessageBoxCalls().size(), 1u);
    QCOMPARE(app_->MessageBoxCalls()[0].text, text);
    QCOMPARE(chain.folders->currentRow(), listedRow);
    QCOMPARE(chain.folders->GetItemPath(chain.folders->ItemIndex()), start);
    QCOMPARE(chain.folders->Directory(), start);
    QCOMPARE(sonabel::files::CurrentDirectory(), start);
    QCOMPARE(chain.files->Directory(), start);
    QCOMPARE(chain.drives->currentIndex(), drive);
    // Drive equals start because start is data's own mount point.
    QCOMPARE(chain.drives->Drive(), start);
    QCOMPARE(chain.changes, 0);
}

namespace {

QImage IconImage(const QIcon& icon)
{
    // Renders at one fixed size and pixel ratio in one format, so two icons are compared by their
    // pixels.
    return icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

void TstFolderControls::folderRowsTakeTheStyleIconsOnceTheListHasPainted()
{
    Machine machine;
    Chain chain(Path(machine.dir, "data/sub"));
    QVERIFY(chain.Show());
    TDirectoryListBox& folders = *chain.folders;
    // Rows 0 up to the listed folder form the path chain, so the row after it is the first
    // subfolder. Here that is deeper, so count ends at chainRows + 1.
    const int chainRows = folders.ItemIndex() + 1;
    const QImage open = IconImage(folders.style()->standardIcon(QStyle::SP_DirOpenIcon));
    const QImage closed = IconImage(folders.style()->standardIcon(QStyle::SP_DirClosedIcon));
    // If the style drew both icons alike, the checks below could not tell them apart.
    QVERIFY(open != closed);
    // The subfolder row comes from a worker; the icons come after the first paint.
    QTRY_COMPARE(folders.count(), chainRows + 1);
    // Waited for: the closed icon arrives only after the list has painted.
    QTRY_COMPARE(IconImage(folders.item(chainRows)->icon()), closed);
    for (int row = 0; row < chainRows; ++row)
        QCOMPARE(IconImage(folders.item(row)->icon()), open);

    // A list built again once they are there takes them at once.
    bool moved = false;
    // The callback runs once the list has moved. QTRY waits for it, and the next check then needs
    // no waiting.
    folders.SetDirectory(Path(machine.dir, "data/sub/deeper"), [&] { moved = true; });
    QTRY_VERIFY(moved);
    QCOMPARE(IconImage(folders.item(folders.ItemIndex())->icon()), open);
}

// The moc include is needed because a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstFolderControls)
#include "tst_foldercontrols.moc"
