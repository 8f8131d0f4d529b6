// The shares the desktop has mounted, as the drive box offers them: which folder is this
// session's gvfs FUSE folder, what each of its entries names, and what a read of it gives.
#include "platform/files/DesktopShares.h"
#include "platform/files/MountTable.h"
#include "platform/files/Volumes.h"
#include "tests/support/Bytes.h"

#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace sonabel;
using namespace Qt::StringLiterals;

namespace {

// The FUSE folder that entry() places shares under, and the gvfs mount point in the table
// folderOfThisSession writes, so a found folder compares equal to this.
constexpr const char* kFolder = "/run/user/1000/gvfs";

// mountinfo text in a file of the test's own, read as the kernel's table would be.
class TableFile {
public:
    // Writes the whole text and flushes it before building the table, so the MountTable reading
    // the file by name sees all of it; any short write stops the run with qFatal.
    explicit TableFile(const std::string& text)
    {
        if (!file_.open() || file_.write(text.data(), qint64(text.size())) != qint64(text.size())
            || !file_.flush())
            qFatal("cannot write the mount table fixture");
        // Built only after the flush, from the file's name, so the file must stay in place for as
        // long as the table is used.
        table_ = std::make_unique<files::MountTable>(file_.fileName().toStdString());
    }
    [[nodiscard]] const files::MountTable& Table() const { return *table_; }

private:
    QTemporaryFile file_;
    // Declared after file_, so the table is destroyed before the temporary file is removed.
    std::unique_ptr<files::MountTable> table_;
};

} // namespace

class TestDesktopShares : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void entry_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("entry"); // empty: not offered
        // Each offered entry is the mount point, a blank, then the source in the form
        // //server/share.
        const QByteArray at = QByteArray(kFolder) + '/';
        QTest::newRow("a share shows its server and share, lower-cased")
            << "smb-share:server=NAS,share=Samples"_ba
            << at + "smb-share:server=NAS,share=Samples //nas/samples";
        // A port field puts host:port in the source; the mount point keeps the name exactly as it
        // stands.
        QTest::newRow("a port is part of the source")
            << "smb-share:port=44546,server=127.0.0.1,share=share"_ba
            << at + "smb-share:port=44546,server=127.0.0.1,share=share //127.0.0.1:44546/share";
        // Each %xx with two hex digits becomes the byte it names in the source only; the mount
        // point keeps the escaped text.
        QTest::newRow("escaped bytes of a share name are unescaped")
            << "smb-share:server=nas,share=my%20samples%e9%9f%b3"_ba
            << at + "smb-share:server=nas,share=my%20samples%e9%9f%b3 //nas/my samples\xE9\x9F\xB3";
        QTest::newRow("user and domain are not part of the source")
            << "smb-share:domain=WORK,server=nas,share=lib,user=bob"_ba
            << at + "smb-share:domain=WORK,server=nas,share=lib,user=bob //nas/lib";
        // A % not followed by two hex digits is copied as it is.
        QTest::newRow("a % without two hex digits stays")
            << "smb-share:server=nas,share=100%"_ba
            << at + "smb-share:server=nas,share=100% //nas/100%";
        // Only smb-share names with both a server and a share become entries; these rows must give
        // no volume at all.
        QTest::newRow("the server's list of shares is no share")
            << "smb-server:server=nas"_ba << QByteArray();
        QTest::newRow("an SFTP mount is no SMB share")
            << "sftp:host=nas,user=bob"_ba << QByteArray();
        QTest::newRow("no share named") << "smb-share:server=nas"_ba << QByteArray();
        QTest::newRow("an empty server") << "smb-share:server=,share=lib"_ba << QByteArray();
        QTest::newRow("a field without a value") << "smb-share:server,share=lib"_ba << QByteArray();
    }
    void entry()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, entry);
        // The folder and the entry's name are joined into the mount point of the volume.
        const std::optional<files::Volume> share
            = files::DesktopShareOf(kFolder, name.toStdString());
        // An empty entry column means no volume may be offered.
        QCOMPARE(share.has_value(), !entry.isEmpty());
        if (share) {
            // Every offered share is a network volume of the gvfs FUSE type, whatever its server.
            QCOMPARE(share->kind, files::VolumeKind::Network);
            QCOMPARE(share->fsType, std::string("fuse.gvfsd-fuse"));
            QCOMPARE(testsupport::ToBytes(files::DriveEntryText(*share)), entry);
        }
    }

    // Only this session's FUSE folder counts: $XDG_RUNTIME_DIR/gvfs, mounted by gvfsd-fuse.
    // Root sees other users' sessions in the table too; their shares are not this user's.
    void folderOfThisSession_data()
    {
        QTest::addColumn<QByteArray>("runtime");
        QTest::addColumn<QByteArray>("fsType");
        QTest::addColumn<bool>("found");
        QTest::newRow("gvfsd-fuse mounted in the runtime folder") << "/run/user/1000"_ba
                                                                  << "fuse.gvfsd-fuse"_ba << true;
        QTest::newRow("the runtime folder spelt with a trailing slash")
            << "/run/user/1000/"_ba
            << "fuse.gvfsd-fuse"_ba << true;
        QTest::newRow("another session's runtime folder") << "/run/user/1001"_ba
                                                          << "fuse.gvfsd-fuse"_ba << false;
        QTest::newRow("another FUSE file system mounted there") << "/run/user/1000"_ba
                                                                << "fuse.sshfs"_ba << false;
        QTest::newRow("no runtime folder") << QByteArray() << "fuse.gvfsd-fuse"_ba << false;
        QTest::newRow("a relative runtime folder") << "run/user/1000"_ba
                                                   << "fuse.gvfsd-fuse"_ba << false;
    }
    void folderOfThisSession()
    {
        QFETCH(QByteArray, runtime);
        QFETCH(QByteArray, fsType);
        QFETCH(bool, found);
        // Mountinfo lines give the mount point in the fifth field and the file system type after
        // the dash; only the type of the gvfs line changes from row to row.
        const TableFile table("28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                              "50 28 0:53 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                              "51 50 0:54 / /run/user/1000/gvfs rw - "
            + fsType.toStdString()
            + " gvfsd-fuse rw\n"
              "52 28 0:55 / /run/user/1001 rw - tmpfs tmpfs rw\n");
        // The environment is process-wide, so it is saved and put back right after the call,
        // before any comparison could leave the function early.
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        // A null array unsets the variable; an empty but non-null one would set it empty.
        if (runtime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtime);
        const std::string folder = files::DesktopSharesFolder(table.Table());
        qputenv("XDG_RUNTIME_DIR", saved);
        QCOMPARE(testsupport::ToBytes(folder), found ? QByteArray(kFolder) : QByteArray());
    }

    void readsTheFolder_data()
    {
        QTest::addColumn<QByteArrayList>("entries");
        QTest::addColumn<QByteArrayList>("sources");
        // Only smb-share folders become volumes, and they come back ordered by mount point, nas1
        // before nas2, whatever order the folders were made in.
        QTest::newRow("shares sorted by mount point, other mounts left out")
            << QByteArrayList { "smb-share:server=nas2,share=b", "sftp:host=h",
                   "smb-share:server=nas1,share=a", "smb-server:server=nas1" }
            << QByteArrayList { "//nas1/a", "//nas2/b" };
        QTest::newRow("no mounts") << QByteArrayList {} << QByteArrayList {};
    }
    void readsTheFolder()
    {
        QFETCH(QByteArrayList, entries);
        QFETCH(QByteArrayList, sources);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string folder = dir.path().toStdString();
        for (const QByteArray& entry : entries)
            QCOMPARE(::mkdir((folder + '/' + entry.toStdString()).c_str(), 0755), 0);
        QByteArrayList read;
        for (const files::Volume& share : files::ReadDesktopShares(folder)) {
            // Each volume's mount point is the entry's path inside the folder that was read.
            QVERIFY(share.mountPoint.starts_with(folder + '/'));
            read << testsupport::ToBytes(share.source);
        }
        QCOMPARE(read, sources);
        // A folder that cannot be read gives an empty list rather than an error.
        QVERIFY(files::ReadDesktopShares(folder + "/missing").empty());
    }
};

QTEST_GUILESS_MAIN(TestDesktopShares)
#include "tst_desktopshares.moc"
