// The one mount table: which mount holds a path, judged by the path alone, and which mounts the
// drive box lists, each fed mountinfo text from a file of the test's own.
#include "platform/files/FolderReader.h"
#include "platform/files/MountTable.h"
#include "platform/files/Volumes.h"
#include "tests/support/Bytes.h"

#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace sonabel;
using namespace Qt::StringLiterals;

namespace {

// A table with nested mounts, escaped names, a bind mount and a mount point mounted over.
constexpr std::string_view kNested = R"(21 1 8:1 / / rw - ext4 /dev/sda1 rw
22 21 8:2 / /mnt/a rw - ext4 /dev/sda2 rw
23 22 8:3 / /mnt/a/b rw - ext4 /dev/sda3 rw
24 21 8:4 / /media/my\040disk rw - vfat /dev/sdb1 rw
25 21 8:5 / /mnt/tab\011name rw - ext4 /dev/sdc1 rw
26 21 8:6 / /mnt/back\134slash rw - ext4 /dev/sdd1 rw
27 21 8:2 /srv/data /srv/bound rw - ext4 /dev/sda2 rw
28 21 0:40 / /mnt/over rw - tmpfs tmpfs rw
29 28 8:7 / /mnt/over rw - ext4 /dev/sde1 rw
)";

// A desktop with a system disk, a labelled data disk, a USB stick, an SD card, network shares, a
// RAM disk under /media, and the system's own mounts that must stay out of the drive box.
constexpr std::string_view kMountinfo = R"(22 28 0:21 / /proc rw,relatime - proc proc rw
23 28 0:22 / /sys rw,relatime - sysfs sysfs rw
24 28 0:6 / /dev rw - devtmpfs devtmpfs rw,size=100k
26 24 0:24 / /dev/shm rw - tmpfs tmpfs rw
27 24 0:25 / /dev/pts rw - devpts devpts rw,mode=600
28 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw
32 23 0:29 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw
33 32 0:30 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu
40 28 0:40 / /run rw shared:5 - tmpfs tmpfs rw
41 28 0:41 / /tmp rw - tmpfs tmpfs rw
42 28 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw
43 28 259:3 / /home rw shared:7 - ext4 /dev/nvme0n1p3 rw
44 28 8:17 / /media/user/STICK rw,nosuid shared:9 master:3 - vfat /dev/sdb1 rw
45 28 8:33 / /mnt/Data\040Disk rw - ntfs3 /dev/sdc1 rw
46 28 0:50 / /mnt/share rw - cifs //Server/Share rw
47 28 0:51 / /mnt/nfs rw - nfs4 Host:/Export rw
48 28 7:1 / /snap/core/123 ro - squashfs /dev/loop1 ro
49 22 0:52 / /proc/sys/fs/binfmt_misc rw - binfmt_misc binfmt_misc rw
50 40 0:53 / /run/user/1000 rw - tmpfs tmpfs rw
51 50 0:54 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw
52 28 254:0 /docker/hosts /etc/hosts rw - ext4 /dev/vda rw
53 28 0:55 / /media/ramdisk rw - tmpfs ramdisk rw
54 40 8:49 / /run/media/user/CARD rw - exfat /dev/sdd1 rw
55 28 0:56 / /mnt/ssh rw - fuse.sshfs User@Host:/srv rw
56 28 0:57 / /mnt/over rw - overlay overlay rw
57 28 8:65 / /srv/unlabelled rw - xfs /dev/sde1 rw
58 28 8:66 / /mnt/stack rw - ext4 /dev/sdf1 rw
59 28 0:58 / /mnt/stack rw - proc proc rw
60 28 0:59 / /tank/media rw - zfs tank/media rw
61 28 0:60 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw
62 28 0:61 / /mnt/tools ro - tmpfs tools ro
63 28 7:2 / /mnt/image ro - squashfs /dev/loop2 ro
this line is not a mount
64 28 8:1 / relative rw - ext4 /dev/sda1 rw
)";

// Device facts for the desktop table: only /dev/sdb1 (the stick) and /dev/sdd1 (the card) count as
// removable, and only four devices have a label, so every other device, the card included, gets an
// empty label.
files::DeviceFacts FixtureFacts()
{
    // Static, so the capture-less labelOf lambda can still reach it; std::less<> lets find() take
    // the string_view as it comes, with no std::string built per lookup.
    static const std::map<std::string, std::string, std::less<>> labels {
        { "/dev/nvme0n1p2", "Root" },
        { "/dev/nvme0n1p3", "Home Disk" },
        { "/dev/sdc1", "DATA" },
        { "/dev/sdb1", "STICK" },
    };
    // Both members are callables keyed by the device field of a mountinfo line, such as
    // "/dev/sdb1"; other sources such as "//Server/Share" or "tmpfs" are asked about too and
    // simply match nothing.
    return files::DeviceFacts {
        .isRemovable
        = [](std::string_view device) { return device == "/dev/sdb1" || device == "/dev/sdd1"; },
        .labelOf =
            [](std::string_view device) {
                // An unknown device gives an empty label; the drive entries below show that as
                // "[]" on a fixed volume, for example "/srv/unlabelled []" for /dev/sde1.
                const auto found = labels.find(device);
                return found == labels.end() ? std::string() : found->second;
            },
    };
}

// mountinfo text in a file of its own, as the kernel's table is one; it lives as long as the
// table read from it.
class TableFile {
public:
    // Writes all of the text and flushes it before the table is made, so a table that reads the
    // file by name sees every byte; a failed open, a short write or a failed flush aborts the
    // whole test run through qFatal.
    explicit TableFile(std::string_view text)
    {
        // open() on a QTemporaryFile creates a file with a unique name, so rows that run one after
        // another never share a fixture file.
        if (!file_.open()
            || file_.write(text.data(), static_cast<qint64>(text.size()))
                != static_cast<qint64>(text.size())
            || !file_.flush())
            qFatal("cannot write the mount table fixture");
        // Built only after the write succeeded, so table_ is never null once the constructor
        // returns.
        table_ = std::make_unique<files::MountTable>(file_.fileName().toStdString());
    }
    // Safe to dereference without a check, since a constructor that could not set table_ never
    // returned.
    [[nodiscard]] const files::MountTable& Table() const { return *table_; }

private:
    // Declared before table_, so members are destroyed in reverse order: the table goes first and
    // the temporary file is removed only after it.
    QTemporaryFile file_;
    std::unique_ptr<files::MountTable> table_;
};

// Reads the text as a mount table and returns the volumes kept from it; the TableFile and its
// temporary file are destroyed when the function returns, and only the returned vector lives on.
std::vector<files::Volume> DrivesOf(std::string_view text, const files::DeviceFacts& facts)
{
    const TableFile file(text);
    return files::VolumesOf(file.Table().Mounts(), facts);
}

} // namespace

// Each test builds its own table from fixture text; lookups by path (MountPointOf, MountOf,
// TypeSourceFor) see every mount, while the drive tests see only the mounts VolumesOf keeps.
class TestMountTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives mountinfo text, a path and the mount point expected to hold it; an empty
    // expected value means no mount holds the path. The longest mount point wins only on a
    // whole-component match: "/mnt/a/b/c.wav" lands on "/mnt/a/b", but "/mnt/ab/c.wav" falls back
    // to "/".
    void mountPointOf_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("mountPoint");
        // Built with an explicit length from the string_view, so the QByteArray holds exactly the
        // fixture's characters.
        const QByteArray nested(kNested.data(), qsizetype(kNested.size()));
        const QByteArray desktop(kMountinfo.data(), qsizetype(kMountinfo.size()));
        QTest::newRow("a path on the root file system") << nested << "/home/x.wav"_ba
                                                        << "/"_ba;
        QTest::newRow("the root itself") << nested << "/"_ba
                                         << "/"_ba;
        QTest::newRow("the longest mount point that holds it") << nested << "/mnt/a/b/c.wav"_ba
                                                               << "/mnt/a/b"_ba;
        QTest::newRow("a nested mount's parent holds its other names")
            << nested << "/mnt/a/c.wav"_ba
            << "/mnt/a"_ba;
        QTest::newRow("a mount point itself") << nested << "/mnt/a"_ba
                                              << "/mnt/a"_ba;
        // "/mnt/a/" must match the "/mnt/a" entry, so a trailing slash on the path does not count
        // as a further component.
        QTest::newRow("a trailing slash") << nested << "/mnt/a/"_ba
                                          << "/mnt/a"_ba;
        QTest::newRow("/mnt/a does not hold /mnt/ab") << nested << "/mnt/ab/c.wav"_ba
                                                      << "/"_ba;
        QTest::newRow("/mnt/a/b does not hold /mnt/a/bc") << nested << "/mnt/a/bc"_ba
                                                          << "/mnt/a"_ba;
        // The table writes the blank, the tab and the backslash as \040, \011 and \134; these rows
        // expect lookups to match the decoded names only.
        QTest::newRow("an escaped blank") << nested << "/media/my disk/k.wav"_ba
                                          << "/media/my disk"_ba;
        QTest::newRow("an escaped tab") << nested << "/mnt/tab\tname/k.wav"_ba
                                        << "/mnt/tab\tname"_ba;
        QTest::newRow("an escaped backslash") << nested << "/mnt/back\\slash/k.wav"_ba
                                              << "/mnt/back\\slash"_ba;
        // The escape left as written in the path matches nothing, so the lookup falls back to "/".
        QTest::newRow("the escape as written names no mount")
            << nested << "/media/my\\040disk/k.wav"_ba
            << "/"_ba;
        QTest::newRow("a bind mount is its own mount point") << nested << "/srv/bound/k.wav"_ba
                                                             << "/srv/bound"_ba;
        // The source folder /srv/data has no mount point of its own in the table, so it stays on
        // "/" even though it is also reachable through the bind mount.
        QTest::newRow("the folder bound elsewhere stays on its own mount")
            << nested << "/srv/data/k.wav"_ba
            << "/"_ba;
        QTest::newRow("a mount point mounted over") << nested << "/mnt/over/k.wav"_ba
                                                    << "/mnt/over"_ba;
        QTest::newRow("a relative path has none") << nested << "x/k.wav"_ba
                                                  << ""_ba;
        QTest::newRow("an empty path has none") << nested << ""_ba
                                                << ""_ba;
        QTest::newRow("no mount holds it in an empty table") << ""_ba
                                                             << "/home/x.wav"_ba
                                                             << ""_ba;
        // With no "/" entry there is nothing to fall back to, so a path outside /mnt/a has no
        // mount at all.
        QTest::newRow("no mount holds it without a root")
            << "22 21 8:2 / /mnt/a rw - ext4 /dev/sda2 rw\n"_ba
            << "/home/x.wav"_ba
            << ""_ba;
        // /tmp is tmpfs and is left out of the drives, yet path lookups still find it: the drive
        // filter does not affect the table itself.
        QTest::newRow("system mounts count, drive or not") << desktop << "/tmp/x"_ba
                                                           << "/tmp"_ba;
        QTest::newRow("a line with a relative mount point holds nothing")
            << desktop << "relative/x"_ba
            << ""_ba;
    }
    void mountPointOf()
    {
        QFETCH(QByteArray, table);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, mountPoint);
        // Each row gets its own temporary table file, so no row sees another row's text.
        const TableFile file(std::string_view(table.constData(), std::size_t(table.size())));
        QCOMPARE(testsupport::ToBytes(file.Table().MountPointOf(path.toStdString())), mountPoint);
    }

    // The file system type of the mount holding a path decides how its folders are read and
    // how a file is replaced there.
    void fileSystemOfPath_data()
    {
        // Column values are compared as bytes, so a type such as "fuse.gvfsd-fuse" must match in
        // full.
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("fsType");
        const QByteArray nested(kNested.data(), qsizetype(kNested.size()));
        const QByteArray desktop(kMountinfo.data(), qsizetype(kMountinfo.size()));
        QTest::newRow("a folder on the home disk") << desktop << "/home/u/s"_ba
                                                   << "ext4"_ba;
        QTest::newRow("a USB stick") << desktop << "/media/user/STICK/a"_ba
                                     << "vfat"_ba;
        QTest::newRow("the kernel's own NTFS") << desktop << "/mnt/Data Disk/a"_ba
                                               << "ntfs3"_ba;
        QTest::newRow("an SMB share mounted by the kernel") << desktop << "/mnt/share/a"_ba
                                                            << "cifs"_ba;
        QTest::newRow("an NFS export") << desktop << "/mnt/nfs/a"_ba
                                       << "nfs4"_ba;
        // This path sits under three mounts, /run, /run/user/1000 and its gvfs folder, and only
        // the deepest one may give the type.
        QTest::newRow("a share the desktop mounted through FUSE")
            << desktop << "/run/user/1000/gvfs/smb-share:server=nas,share=lib/a"_ba
            << "fuse.gvfsd-fuse"_ba;
        QTest::newRow("sshfs") << desktop << "/mnt/ssh/a"_ba
                               << "fuse.sshfs"_ba;
        QTest::newRow("the mount on top of a mount point mounted over")
            << nested << "/mnt/over/k.wav"_ba
            << "ext4"_ba;
        QTest::newRow("a path no mount holds") << nested << "x/k.wav"_ba
                                               << ""_ba;
    }
    void fileSystemOfPath()
    {
        QFETCH(QByteArray, table);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, fsType);
        const TableFile file(std::string_view(table.constData(), std::size_t(table.size())));
        // An empty optional means no mount holds the path; it is compared as an empty type, as the
        // last row expects.
        const std::optional<files::Mount> mount = file.Table().MountOf(path.toStdString());
        QCOMPARE(mount ? testsupport::ToBytes(mount->fsType) : QByteArray(), fsType);
    }

    // A folder takes its entries' kinds from the desktop's file layer only on gvfs's FUSE
    // volume, whose client leaves every kind unknown; every other volume, another FUSE one
    // included, is read by its own entries, so a local folder never starts gvfs's daemons.
    void whoKnowsEntryKinds_data()
    {
        // Only paths on the fuse.gvfsd-fuse mount expect Desktop; the sshfs row shows that a
        // "fuse." type alone is not enough.
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("throughDesktop");
        const QByteArray nested(kNested.data(), qsizetype(kNested.size()));
        const QByteArray desktop(kMountinfo.data(), qsizetype(kMountinfo.size()));
        QTest::newRow("a folder of a share the desktop mounted through FUSE")
            << desktop << "/run/user/1000/gvfs/smb-share:server=nas,share=lib/kits"_ba << true;
        QTest::newRow("gvfs's FUSE folder itself") << desktop << "/run/user/1000/gvfs"_ba << true;
        // /run/user/1000 is itself the tmpfs mount point and is not inside the gvfs mount below
        // it, so it is read by its own entries.
        QTest::newRow("the runtime folder above it") << desktop << "/run/user/1000"_ba << false;
        QTest::newRow("a folder on the home disk") << desktop << "/home/u/s"_ba << false;
        QTest::newRow("an SMB share mounted by the kernel")
            << desktop << "/mnt/share/a"_ba << false;
        QTest::newRow("sshfs, another FUSE client") << desktop << "/mnt/ssh/a"_ba << false;
        // A path with no mount is not sent to the desktop layer either.
        QTest::newRow("a path no mount holds") << nested << "x/k.wav"_ba << false;
    }
    void whoKnowsEntryKinds()
    {
        QFETCH(QByteArray, table);
        QFETCH(QByteArray, path);
        QFETCH(bool, throughDesktop);
        const TableFile file(std::string_view(table.constData(), std::size_t(table.size())));
        // Only checks whether the result is Desktop, so any other TypeSource passes for a row that
        // expects false.
        QCOMPARE(
            files::TypeSourceFor(file.Table(), path.toStdString()) == files::TypeSource::Desktop,
            throughDesktop);
    }

    // The one row names the eleven volumes the desktop fixture should keep, in the order they must
    // come. Read from it: a fixed volume shows its label in lower case in brackets, "[]" when it
    // has none; a removable one shows only its mount point; a network one shows its source in
    // lower case. The order is plain byte order, so "/mnt/Data Disk" comes before "/mnt/nfs"
    // because an upper-case letter sorts first.
    void drives_data()
    {
        QTest::addColumn<QByteArrayList>("expected");
        QTest::newRow("kept volumes sorted by mount point, as the drive box shows them")
            << QByteArrayList { "/ [root]", "/home [home disk]", "/media/ramdisk []",
                   "/media/user/STICK", "/mnt/Data Disk [data]", "/mnt/nfs host:/export",
                   "/mnt/share //server/share", "/mnt/ssh user@host:/srv", "/run/media/user/CARD",
                   "/srv/unlabelled []", "/tank/media []" };
    }
    void drives()
    {
        QFETCH(QByteArrayList, expected);
        QByteArrayList entries;
        // Entries are collected in the order VolumesOf returns them, so the comparison checks the
        // sorting as well as the contents.
        for (const files::Volume& volume : DrivesOf(kMountinfo, FixtureFacts()))
            entries << testsupport::ToBytes(files::DriveEntryText(volume));
        QCOMPARE(entries, expected);
    }

    // The kind is stored as an int, and the test compares the kept volume's kind, its source and
    // its type with these columns.
    void driveKinds_data()
    {
        QTest::addColumn<QByteArray>("mountPoint");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("fsType");
        QTest::newRow("root disk is fixed") << QByteArray("/") << int(files::VolumeKind::Fixed)
                                            << QByteArray("/dev/nvme0n1p2") << QByteArray("ext4");
        QTest::newRow("USB stick is removable")
            << QByteArray("/media/user/STICK") << int(files::VolumeKind::Removable)
            << QByteArray("/dev/sdb1") << QByteArray("vfat");
        // The volume keeps the source's case, "//Server/Share", while its drive entry shows it in
        // lower case.
        QTest::newRow("cifs share is network, source kept as written")
            << QByteArray("/mnt/share") << int(files::VolumeKind::Network)
            << QByteArray("//Server/Share") << QByteArray("cifs");
        QTest::newRow("NFS export is network")
            << QByteArray("/mnt/nfs") << int(files::VolumeKind::Network)
            << QByteArray("Host:/Export") << QByteArray("nfs4");
        QTest::newRow("escaped blank in the mount point is unescaped")
            << QByteArray("/mnt/Data Disk") << int(files::VolumeKind::Fixed)
            << QByteArray("/dev/sdc1") << QByteArray("ntfs3");
        // A tmpfs under /media is kept and counts as fixed; its source "ramdisk" is no device with
        // a label, so its entry shows "[]".
        QTest::newRow("RAM disk under /media is fixed")
            << QByteArray("/media/ramdisk") << int(files::VolumeKind::Fixed)
            << QByteArray("ramdisk") << QByteArray("tmpfs");
    }
    void driveKinds()
    {
        QFETCH(QByteArray, mountPoint);
        QFETCH(int, kind);
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, fsType);
        const auto volumes = DrivesOf(kMountinfo, FixtureFacts());
        // Looks up the one volume with the row's mount point; if it was not kept, QVERIFY fails
        // the row before any field is read.
        const auto found
            = std::find_if(volumes.begin(), volumes.end(), [&](const files::Volume& volume) {
                  return testsupport::ToBytes(volume.mountPoint) == mountPoint;
              });
        QVERIFY(found != volumes.end());
        QCOMPARE(int(found->kind), kind);
        QCOMPARE(testsupport::ToBytes(found->source), source);
        QCOMPARE(testsupport::ToBytes(found->fsType), fsType);
    }

    // Each row names a mount point from the desktop fixture that must not be kept; together they
    // cover the kernel's pseudo file systems, tmpfs outside /media, squashfs images, overlays that
    // are not the root, the gvfs FUSE mount and a bind mount of a single file.
    void leftOutOfTheDrives_data()
    {
        QTest::addColumn<QByteArray>("mountPoint");
        QTest::newRow("proc") << QByteArray("/proc");
        QTest::newRow("sysfs") << QByteArray("/sys");
        QTest::newRow("cgroup below /sys") << QByteArray("/sys/fs/cgroup/cpu");
        QTest::newRow("devtmpfs") << QByteArray("/dev");
        QTest::newRow("tmpfs in /dev/shm") << QByteArray("/dev/shm");
        QTest::newRow("devpts") << QByteArray("/dev/pts");
        QTest::newRow("tmpfs /run") << QByteArray("/run");
        QTest::newRow("tmpfs /tmp: system scratch") << QByteArray("/tmp");
        QTest::newRow("tmpfs under /mnt: not a user's RAM disk") << QByteArray("/mnt/tools");
        QTest::newRow("EFI partition under /boot") << QByteArray("/boot/efi");
        QTest::newRow("snap squashfs") << QByteArray("/snap/core/123");
        QTest::newRow("squashfs image anywhere") << QByteArray("/mnt/image");
        QTest::newRow("binfmt_misc") << QByteArray("/proc/sys/fs/binfmt_misc");
        QTest::newRow("user runtime tmpfs") << QByteArray("/run/user/1000");
        QTest::newRow("gvfs fuse in the runtime folder") << QByteArray("/run/user/1000/gvfs");
        QTest::newRow("bind-mounted file under /etc") << QByteArray("/etc/hosts");
        QTest::newRow("overlay that is not the root") << QByteArray("/mnt/over");
        QTest::newRow("container overlay under /var/lib")
            << QByteArray("/var/lib/docker/overlay2/x/merged");
        // /mnt/stack is listed first as ext4 and then as proc; only the later entry decides, and a
        // proc mount is left out.
        QTest::newRow("disk mounted over by proc: the last mount counts")
            << QByteArray("/mnt/stack");
        QTest::newRow("a line with a relative mount point") << QByteArray("relative");
    }
    void leftOutOfTheDrives()
    {
        QFETCH(QByteArray, mountPoint);
        // Checks every kept volume, and QVERIFY2 names the mount point that slipped through.
        for (const files::Volume& volume : DrivesOf(kMountinfo, FixtureFacts()))
            QVERIFY2(testsupport::ToBytes(volume.mountPoint) != mountPoint, mountPoint.constData());
    }

    // Same lookup rules as MountPointOf, but over the kept volumes only; "/homework" falls back to
    // "/" and not to "/home", since the match must end at a path component.
    void driveOfPath_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("mountPoint");
        QTest::newRow("file in a home folder")
            << QByteArray("/home/user/kick.wav") << QByteArray("/home");
        QTest::newRow("mount point itself")
            << QByteArray("/media/user/STICK") << QByteArray("/media/user/STICK");
        QTest::newRow("trailing slash") << QByteArray("/mnt/share/") << QByteArray("/mnt/share");
        QTest::newRow("name with a blank")
            << QByteArray("/mnt/Data Disk/a") << QByteArray("/mnt/Data Disk");
        QTest::newRow("string prefix is not containment: /homework")
            << QByteArray("/homework") << QByteArray("/");
        QTest::newRow("string prefix is not containment: /mnt/sharex")
            << QByteArray("/mnt/sharex/a") << QByteArray("/");
        QTest::newRow("root") << QByteArray("/") << QByteArray("/");
        // A relative or empty path gives a null volume, compared as an empty mount point.
        QTest::newRow("relative path has none") << QByteArray("home/user") << QByteArray();
        QTest::newRow("empty path has none") << QByteArray() << QByteArray();
    }
    void driveOfPath()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, mountPoint);
        const auto volumes = DrivesOf(kMountinfo, FixtureFacts());
        // The pointer points into the local volumes vector, so it is only used while that vector
        // is alive, within this function.
        const files::Volume* volume = files::VolumeOfPath(volumes, path.toStdString());
        QCOMPARE(volume ? testsupport::ToBytes(volume->mountPoint) : QByteArray(), mountPoint);
    }

    // Default-built DeviceFacts give no removable or label answers: the stick then counts as
    // fixed, every fixed volume shows "[]", and a network entry, built from its source alone, is
    // unchanged.
    void drivesWithoutFacts_data()
    {
        QTest::addColumn<QByteArray>("mountPoint");
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("no removable facts: a stick counts as fixed")
            << QByteArray("/media/user/STICK") << QByteArray("/media/user/STICK []");
        QTest::newRow("no label facts: []") << QByteArray("/") << QByteArray("/ []");
        QTest::newRow("network needs no facts")
            << QByteArray("/mnt/nfs") << QByteArray("/mnt/nfs host:/export");
    }
    void drivesWithoutFacts()
    {
        QFETCH(QByteArray, mountPoint);
        QFETCH(QByteArray, entry);
        // Only the facts change from the drive tests; the table text is the same desktop fixture.
        const auto volumes = DrivesOf(kMountinfo, files::DeviceFacts {});
        const auto found
            = std::find_if(volumes.begin(), volumes.end(), [&](const files::Volume& volume) {
                  return testsupport::ToBytes(volume.mountPoint) == mountPoint;
              });
        QVERIFY(found != volumes.end());
        QCOMPARE(testsupport::ToBytes(files::DriveEntryText(*found)), entry);
    }

    // Each row is text that should keep no volume, except the cut-off escape, which keeps one. The
    // rows cover empty text, no "-" separator, a separator with nothing after it, blank lines, and
    // a line that ends after its source.
    void malformedLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty text") << QByteArray();
        QTest::newRow("no separator field") << QByteArray("1 2 3:4 / /mnt rw ext4 /dev/sda1 rw\n");
        QTest::newRow("separator but no type") << QByteArray("1 2 3:4 / /mnt rw -\n");
        QTest::newRow("too few fields") << QByteArray("1 2\n\n\n");
        // This text has no final newline and ends in "\0", so it also shows that a last line
        // without a newline is still read.
        QTest::newRow("escape cut off at the end")
            << QByteArray("1 2 3:4 / /mnt\\04 rw - ext4 /dev/sda1\\0 rw");
        QTest::newRow("a line cut off before its super options")
            << QByteArray("1 2 3:4 / /mnt rw - ext4 /dev/sda1\n");
    }
    void malformedLines()
    {
        QFETCH(QByteArray, text);
        const auto volumes = DrivesOf(
            std::string_view(text.constData(), std::size_t(text.size())), FixtureFacts());
        // Whatever was kept from bad text must still have an absolute mount point.
        for (const files::Volume& volume : volumes) {
            QVERIFY(!volume.mountPoint.empty());
            QCOMPARE(volume.mountPoint.front(), '/');
        }
        // The one row expected to keep a volume: the incomplete escape "\04" in its mount point is
        // kept as written, not decoded.
        if (text.startsWith("1 2 3:4 / /mnt\\04")) {
            QCOMPARE(volumes.size(), std::size_t(1));
            QCOMPARE(testsupport::ToBytes(volumes.front().mountPoint), QByteArray("/mnt\\04"));
        } else {
            QVERIFY(volumes.empty());
        }
    }
};

// Runs the tests without a GUI application object; the .moc include that follows is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestMountTable)
#include "tst_mounttable.moc"
