// The drive box offers the shares the desktop has mounted, read from gvfs's FUSE folder of this
// session off the window's thread: each opens at its folder, they come and go as the desktop
// mounts and unmounts them, and a FUSE folder that does not answer holds up neither the box
// nor the window.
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
#include "tests/support/StallingVolume.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using sonabel::files::Volume;
using sonabel::files::VolumeKind;
using sonabel::testsupport::StallingVolume;

namespace {

const std::string kShare = "smb-share:server=NAS,share=Samples";

// A session whose runtime folder holds gvfs's FUSE folder as the mount table tells it: a plain
// folder, or the tests' stalling volume mounted there; the table is the test's own.
class Session {
public:
    explicit Session(bool stalled)
    {
        if (!fixture_.isValid())
            qFatal("cannot make a fixture folder");
        const std::string served = fixture_.path().toStdString() + "/gvfs";
        ::mkdir(served.c_str(), 0755);
        ::mkdir((served + '/' + kShare).c_str(), 0755);
        ::mkdir((served + '/' + kShare + "/kits").c_str(), 0755);
        QFile wav(QString::fromStdString(served + '/' + kShare + "/a.wav"));
        if (!wav.open(QIODevice::WriteOnly))
            qFatal("cannot write a.wav");
        gvfs_ = served;
        if (stalled) {
            volume_ = std::make_unique<StallingVolume>(served, "gvfs");
            if (!volume_->Mounted())
                return;
            gvfs_ = volume_->MountPoint();
        }
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(gvfs_.substr(0, gvfs_.rfind('/'))));
        const std::string text = "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n51 28 0:54 / " + gvfs_
            + " rw - fuse.gvfsd-fuse gvfsd-fuse rw\n";
        if (!table_.open() || table_.write(text.data(), qint64(text.size())) != qint64(text.size())
            || !table_.flush())
            qFatal("cannot write the mount table");
        mounts_ = std::make_unique<sonabel::files::MountTable>(table_.fileName().toStdString());
        workers_ = std::make_unique<sonabel::files::StorageWorkers>(*mounts_);
        SetVolumeSourceForTests([] {
            return std::vector<Volume> { { "/", VolumeKind::Fixed, "", "/dev/sda1", "ext4" } };
        });
    }
    ~Session() { qputenv("XDG_RUNTIME_DIR", savedRuntime_); }
    [[nodiscard]] StallingVolume* Stalling() const { return volume_.get(); }
    [[nodiscard]] std::string ShareFolder() const { return gvfs_ + '/' + kShare; }
    [[nodiscard]] std::string Gvfs() const { return gvfs_; }
    [[nodiscard]] sonabel::files::StorageWorkers& Workers() const { return *workers_; }

private:
    QTemporaryDir fixture_;
    std::unique_ptr<StallingVolume> volume_;
    std::string gvfs_;
    QByteArray savedRuntime_;
    QTemporaryFile table_;
    std::unique_ptr<sonabel::files::MountTable> mounts_;
    std::unique_ptr<sonabel::files::StorageWorkers> workers_;
};

// Leaves the folder it started in current again, so no mount of the test stays busy.
class CurrentDirectoryGuard {
public:
    CurrentDirectoryGuard() { (void)sonabel::files::SetCurrentDirectory("/"); }
    ~CurrentDirectoryGuard() { (void)sonabel::files::SetCurrentDirectory(previous_); }
    CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
    CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

private:
    std::string previous_ = sonabel::files::CurrentDirectory();
};

struct Chain {
    TestForm form { { 400, 300 }, TForm::bsSingle, TForm::poDesigned };
    TDriveComboBox* drives = nullptr;
    TDirectoryListBox* folders = nullptr;
    TFileListBox* files = nullptr;

    explicit Chain(sonabel::files::StorageWorkers& workers)
    {
        form.SetStorage(workers);
        const FolderChainControls controls = AddFolderChain(form, 300);
        drives = controls.drives;
        folders = controls.folders;
        files = controls.files;
        form.Finish();
    }
};

QString ShareEntry(const std::string& mountPoint)
{
    return DisplayName(mountPoint + " //nas/samples");
}

QStringList Entries(const TDriveComboBox& box)
{
    QStringList entries;
    for (int i = 0; i < box.count(); ++i)
        entries << box.itemText(i);
    return entries;
}

// gvfsd-fuse shows a mount as a folder of its own and takes it away at the unmount; the folder
// is renamed away rather than removed, so what the chain holds open in it stays valid.
void Mount(const std::string& gvfs, const std::string& name)
{
    QVERIFY(::mkdir((gvfs + '/' + name).c_str(), 0755) == 0);
}
void Unmount(const std::string& gvfs, const std::string& name)
{
    static int gone = 0;
    const std::string away = gvfs + "/../unmounted " + std::to_string(++gone);
    QVERIFY(::rename((gvfs + '/' + name).c_str(), away.c_str()) == 0);
}

} // namespace

class TstDriveShares : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { app_ = MakeTestApplication(); }

    void shareOffersItsFolder_data()
    {
        QTest::addColumn<bool>("stalled");
        QTest::newRow("gvfs answers: the share follows the volumes") << false;
        QTest::newRow("gvfs stalls: the box and the window go on, the share comes when it answers")
            << true;
    }
    void shareOffersItsFolder()
    {
        QFETCH(bool, stalled);
        Session session(stalled);
        StallingVolume* volume = session.Stalling();
        if (stalled && !volume->Mounted())
            QSKIP(volume->UnavailableReason().c_str());
        // Past the grace at once: with gvfs held, the box takes the shares when they come.
        const auto grace = StorageGrace();
        if (volume) {
            volume->Stall();
            SetStorageGrace(std::chrono::milliseconds(0));
        }
        const auto restoreGrace = qScopeGuard([grace] { SetStorageGrace(grace); });
        const CurrentDirectoryGuard cwd;
        auto chain = std::make_unique<Chain>(session.Workers());
        chain->form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chain->form));
        if (volume) {
            // The window's loop runs meanwhile: the read starts once the box has painted.
            QTRY_VERIFY_WITH_TIMEOUT(!volume->StalledCalls().empty(), 20000);
            // The read is held in the kernel; the box has the volumes, and the window paints.
            QCOMPARE(chain->drives->count(), 1);
            QCOMPARE(chain->drives->itemText(0), DisplayName("/ []"));
            chain->form.repaint();
            volume->Resume();
        }
        QTRY_COMPARE_WITH_TIMEOUT(chain->drives->count(), 2, 20000);
        QCOMPARE(chain->drives->itemText(1), ShareEntry(session.ShareFolder()));
        QCOMPARE(chain->drives->currentIndex(), 0);

        chain->drives->setCurrentIndex(1);
        Q_EMIT chain->drives->activated(1);
        QTRY_COMPARE_WITH_TIMEOUT(chain->folders->Directory(), session.ShareFolder(), 20000);
        QCOMPARE(chain->drives->currentIndex(), 1);
        QCOMPARE(chain->files->Directory(), session.ShareFolder());
        QCOMPARE(chain->files->Count(), 1);
        QCOMPARE(chain->files->Item(0), std::string("a.wav"));
        // The folders it holds go before the volume is taken down.
        (void)sonabel::files::SetCurrentDirectory("/");
        chain.reset();
    }

    // Each step is what the desktop does while the window is open, then what the box offers
    // and which entry it shows: the listed share's, which stays its own as others come and go.
    void sharesComeAndGoWhileTheWindowIsOpen()
    {
        Session session(false);
        const CurrentDirectoryGuard cwd;
        auto chain = std::make_unique<Chain>(session.Workers());
        chain->form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chain->form));
        const QString root = DisplayName("/ []");
        const QString nas = ShareEntry(session.ShareFolder());
        QTRY_COMPARE_WITH_TIMEOUT(Entries(*chain->drives), (QStringList { root, nas }), 20000);
        chain->drives->setCurrentIndex(1);
        Q_EMIT chain->drives->activated(1);
        QTRY_COMPARE_WITH_TIMEOUT(chain->folders->Directory(), session.ShareFolder(), 20000);

        // Sorted by mount point: "AAA" goes before "NAS", which keeps its selection.
        const std::string first = "smb-share:server=AAA,share=first";
        const QString firstEntry = DisplayName(session.Gvfs() + '/' + first + " //aaa/first");
        Mount(session.Gvfs(), first);
        QTRY_COMPARE_WITH_TIMEOUT(
            Entries(*chain->drives), (QStringList { root, firstEntry, nas }), 20000);
        QCOMPARE(chain->drives->currentIndex(), 2);
        QCOMPARE(chain->drives->Drive(), session.ShareFolder());

        // A folder that is no SMB share is not offered.
        Mount(session.Gvfs(), "ftp:host=example");
        Unmount(session.Gvfs(), first);
        QTRY_COMPARE_WITH_TIMEOUT(Entries(*chain->drives), (QStringList { root, nas }), 20000);
        QCOMPARE(chain->drives->currentIndex(), 1);
        QCOMPARE(chain->drives->Drive(), session.ShareFolder());
        QCOMPARE(chain->folders->Directory(), session.ShareFolder());

        // The listed share goes: the box shows the volume the listed folder is on now.
        Unmount(session.Gvfs(), kShare);
        QTRY_COMPARE_WITH_TIMEOUT(Entries(*chain->drives), (QStringList { root }), 20000);
        QCOMPARE(chain->drives->currentIndex(), 0);
        QCOMPARE(chain->drives->Drive(), std::string("/"));
        (void)sonabel::files::SetCurrentDirectory("/");
        chain.reset();
    }

    // The entries stay as the user sees them while the list is dropped down; a pick of a share
    // that went meanwhile fails as a pick of a kernel volume that went does (tst_foldercontrols,
    // volumeThatCannotBeMadeCurrent): the error shown, nothing moved, the box on the listed
    // folder's volume. Once the list closes, the share is no longer offered.
    void pickOfAShareThatWentFailsAsAVolumeThatWent()
    {
        Session session(false);
        const CurrentDirectoryGuard cwd;
        auto chain = std::make_unique<Chain>(session.Workers());
        int changes = 0;
        chain->drives->OnChange = [&changes](TObject*) { ++changes; };
        chain->form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chain->form));
        QTRY_COMPARE_WITH_TIMEOUT(chain->drives->count(), 2, 20000);
        const std::string listed = chain->folders->Directory();
        const int listedRows = chain->folders->count();

        chain->drives->showPopup();
        QVERIFY(chain->drives->view()->isVisible());
        Unmount(session.Gvfs(), kShare);
        QTRY_COMPARE_WITH_TIMEOUT(MountedVolumes().size(), std::size_t(1), 20000);
        QCOMPARE(chain->drives->count(), 2);

        app_->QueueMessageBoxAnswer(IDOK);
        const std::size_t boxesBefore = app_->MessageBoxCalls().size();
        chain->drives->setCurrentIndex(1);
        Q_EMIT chain->drives->activated(1);
        QTRY_COMPARE_WITH_TIMEOUT(app_->MessageBoxCalls().size(), boxesBefore + 1, 20000);
        QCOMPARE(app_->MessageBoxCalls().back().text, u"ファイルが見つかりません."_s);
        QCOMPARE(app_->MessageBoxCalls().back().flags, 0x10u);
        QCOMPARE(changes, 0);
        QCOMPARE(chain->folders->Directory(), listed);
        QCOMPARE(chain->folders->count(), listedRows);
        QCOMPARE(sonabel::files::CurrentDirectory(), std::string("/"));
        QCOMPARE(chain->drives->currentIndex(), 0);

        chain->drives->hidePopup();
        QTRY_COMPARE(Entries(*chain->drives), QStringList { DisplayName("/ []") });
        QCOMPARE(chain->drives->currentIndex(), 0);
        chain.reset();
    }

private:
    std::unique_ptr<TApplication> app_;
};

QTEST_MAIN(TstDriveShares)
#include "tst_driveshares.moc"
