#include "platform/files/Volumes.h"

#include <QTest>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace sonabel;
using namespace Qt::StringLiterals;

namespace {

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

files::DeviceFacts FixtureFacts()
{
    static const std::map<std::string, std::string, std::less<>> labels {
        { "/dev/nvme0n1p2", "Root" },
        { "/dev/nvme0n1p3", "Home Disk" },
        { "/dev/sdc1", "DATA" },
        { "/dev/sdb1", "STICK" },
    };
    return files::DeviceFacts {
        .isRemovable
        = [](std::string_view device) { return device == "/dev/sdb1" || device == "/dev/sdd1"; },
        .labelOf =
            [](std::string_view device) {
                const auto found = labels.find(device);
                return found == labels.end() ? std::string() : found->second;
            },
    };
}

QByteArray Bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

} // namespace

class TestVolumes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void entries_data()
    {
        QTest::addColumn<QByteArrayList>("expected");
        QTest::newRow("kept volumes sorted by mount point, as the drive box shows them")
            << QByteArrayList { "/ [root]", "/home [home disk]", "/media/ramdisk []",
                   "/media/user/STICK", "/mnt/Data Disk [data]", "/mnt/nfs host:/export",
                   "/mnt/share //server/share", "/mnt/ssh user@host:/srv", "/run/media/user/CARD",
                   "/srv/unlabelled []", "/tank/media []" };
    }
    void entries()
    {
        QFETCH(QByteArrayList, expected);
        QByteArrayList entries;
        for (const files::Volume& volume : files::ParseVolumes(kMountinfo, FixtureFacts()))
            entries << Bytes(files::DriveEntryText(volume));
        QCOMPARE(entries, expected);
    }

    void kinds_data()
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
        QTest::newRow("cifs share is network, source kept as written")
            << QByteArray("/mnt/share") << int(files::VolumeKind::Network)
            << QByteArray("//Server/Share") << QByteArray("cifs");
        QTest::newRow("NFS export is network")
            << QByteArray("/mnt/nfs") << int(files::VolumeKind::Network)
            << QByteArray("Host:/Export") << QByteArray("nfs4");
        QTest::newRow("escaped blank in the mount point is unescaped")
            << QByteArray("/mnt/Data Disk") << int(files::VolumeKind::Fixed)
            << QByteArray("/dev/sdc1") << QByteArray("ntfs3");
        QTest::newRow("RAM disk under /media is fixed")
            << QByteArray("/media/ramdisk") << int(files::VolumeKind::Fixed)
            << QByteArray("ramdisk") << QByteArray("tmpfs");
    }
    void kinds()
    {
        QFETCH(QByteArray, mountPoint);
        QFETCH(int, kind);
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, fsType);
        const auto volumes = files::ParseVolumes(kMountinfo, FixtureFacts());
        const auto found = std::find_if(volumes.begin(), volumes.end(),
            [&](const files::Volume& volume) { return Bytes(volume.mountPoint) == mountPoint; });
        QVERIFY(found != volumes.end());
        QCOMPARE(int(found->kind), kind);
        QCOMPARE(Bytes(found->source), source);
        QCOMPARE(Bytes(found->fsType), fsType);
    }

    void leftOut_data()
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
        QTest::newRow("disk mounted over by proc: the last mount counts")
            << QByteArray("/mnt/stack");
        QTest::newRow("a line with a relative mount point") << QByteArray("relative");
    }
    void leftOut()
    {
        QFETCH(QByteArray, mountPoint);
        for (const files::Volume& volume : files::ParseVolumes(kMountinfo, FixtureFacts()))
            QVERIFY2(Bytes(volume.mountPoint) != mountPoint, mountPoint.constData());
    }

    void driveEntryText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("fixed with label, ASCII lower-cased")
            << int(files::VolumeKind::Fixed) << QByteArray("My DATA") << QByteArray("/dev/sda1")
            << QByteArray("/mnt/x [my data]");
        QTest::newRow("fixed label keeps non-ASCII bytes")
            << int(files::VolumeKind::Fixed) << QByteArray("\xE9\x9F\xB3 SE")
            << QByteArray("/dev/sda1") << QByteArray("/mnt/x [\xE9\x9F\xB3 se]");
        QTest::newRow("fixed without label shows []")
            << int(files::VolumeKind::Fixed) << QByteArray() << QByteArray("/dev/sda1")
            << QByteArray("/mnt/x []");
        QTest::newRow("removable shows the mount point only, label unread")
            << int(files::VolumeKind::Removable) << QByteArray("STICK") << QByteArray("/dev/sdb1")
            << QByteArray("/mnt/x");
        QTest::newRow("network shows its source lower-cased")
            << int(files::VolumeKind::Network) << QByteArray() << QByteArray("//Server/Share")
            << QByteArray("/mnt/x //server/share");
        QTest::newRow("network without source falls back to the bracketed label")
            << int(files::VolumeKind::Network) << QByteArray("NAS") << QByteArray()
            << QByteArray("/mnt/x [nas]");
    }
    void driveEntryText()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, label);
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, entry);
        const files::Volume volume { .mountPoint = "/mnt/x",
            .kind = static_cast<files::VolumeKind>(kind),
            .label = label.toStdString(),
            .source = source.toStdString(),
            .fsType = "ext4" };
        QCOMPARE(Bytes(files::DriveEntryText(volume)), entry);
    }

    void volumeOfPath_data()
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
        QTest::newRow("relative path has none") << QByteArray("home/user") << QByteArray();
        QTest::newRow("empty path has none") << QByteArray() << QByteArray();
    }
    void volumeOfPath()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, mountPoint);
        const auto volumes = files::ParseVolumes(kMountinfo, FixtureFacts());
        const files::Volume* volume = files::VolumeOfPath(volumes, path.toStdString());
        QCOMPARE(volume ? Bytes(volume->mountPoint) : QByteArray(), mountPoint);
    }

    void letterCase_data()
    {
        QTest::addColumn<QByteArray>("fsType");
        QTest::addColumn<bool>("ignores");
        QTest::newRow("vfat ignores case") << QByteArray("vfat") << true;
        QTest::newRow("exfat ignores case") << QByteArray("exfat") << true;
        QTest::newRow("ntfs3 ignores case") << QByteArray("ntfs3") << true;
        QTest::newRow("iso9660 ignores case") << QByteArray("iso9660") << true;
        QTest::newRow("ext4 keeps case") << QByteArray("ext4") << false;
        QTest::newRow("cifs may be case-sensitive: compare exactly") << QByteArray("cifs") << false;
        QTest::newRow("tmpfs keeps case") << QByteArray("tmpfs") << false;
    }
    void letterCase()
    {
        QFETCH(QByteArray, fsType);
        QFETCH(bool, ignores);
        const files::Volume volume { .mountPoint = "/m",
            .kind = files::VolumeKind::Fixed,
            .label = {},
            .source = {},
            .fsType = fsType.toStdString() };
        QCOMPARE(files::IgnoresLetterCase(volume), ignores);
    }

    void udevLabel_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("label");
        QTest::newRow("escaped blank") << QByteArray("My\\x20Disk") << QByteArray("My Disk");
        QTest::newRow("escaped slash") << QByteArray("A\\x2fB") << QByteArray("A/B");
        QTest::newRow("escaped UTF-8 bytes")
            << QByteArray("\\xe9\\x9f\\xb3") << QByteArray("\xE9\x9F\xB3");
        QTest::newRow("escaped backslash") << QByteArray("a\\x5cb") << QByteArray("a\\b");
        QTest::newRow("cut-off escape stays as written")
            << QByteArray("bad\\x2") << QByteArray("bad\\x2");
        QTest::newRow("non-hex escape stays as written")
            << QByteArray("a\\xzz") << QByteArray("a\\xzz");
        QTest::newRow("plain label") << QByteArray("DATA") << QByteArray("DATA");
    }
    void udevLabel()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, label);
        QCOMPARE(Bytes(files::UnescapeUdevName(name.toStdString())), label);
    }

    void withoutFacts_data()
    {
        QTest::addColumn<QByteArray>("mountPoint");
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("no removable facts: a stick counts as fixed")
            << QByteArray("/media/user/STICK") << QByteArray("/media/user/STICK []");
        QTest::newRow("no label facts: []") << QByteArray("/") << QByteArray("/ []");
        QTest::newRow("network needs no facts")
            << QByteArray("/mnt/nfs") << QByteArray("/mnt/nfs host:/export");
    }
    void withoutFacts()
    {
        QFETCH(QByteArray, mountPoint);
        QFETCH(QByteArray, entry);
        const auto volumes = files::ParseVolumes(kMountinfo, files::DeviceFacts {});
        const auto found = std::find_if(volumes.begin(), volumes.end(),
            [&](const files::Volume& volume) { return Bytes(volume.mountPoint) == mountPoint; });
        QVERIFY(found != volumes.end());
        QCOMPARE(Bytes(files::DriveEntryText(*found)), entry);
    }

    void malformed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty text") << QByteArray();
        QTest::newRow("no separator field") << QByteArray("1 2 3:4 / /mnt rw ext4 /dev/sda1 rw\n");
        QTest::newRow("separator but no type") << QByteArray("1 2 3:4 / /mnt rw -\n");
        QTest::newRow("too few fields") << QByteArray("1 2\n\n\n");
        QTest::newRow("escape cut off at the end")
            << QByteArray("1 2 3:4 / /mnt\\04 rw - ext4 /dev/sda1\\0");
    }
    void malformed()
    {
        QFETCH(QByteArray, text);
        const auto volumes = files::ParseVolumes(
            std::string_view(text.constData(), std::size_t(text.size())), FixtureFacts());
        for (const files::Volume& volume : volumes) {
            QVERIFY(!volume.mountPoint.empty());
            QCOMPARE(volume.mountPoint.front(), '/');
        }
        if (text.startsWith("1 2 3:4 / /mnt\\04")) {
            QCOMPARE(volumes.size(), std::size_t(1));
            QCOMPARE(Bytes(volumes.front().mountPoint), QByteArray("/mnt\\04"));
        } else {
            QVERIFY(volumes.empty());
        }
    }

    void thisMachine_data()
    {
        QTest::addColumn<QByteArray>("mustHave");
        QTest::newRow("the root is always a volume; no system mounts") << QByteArray("/");
    }
    void thisMachine()
    {
        QFETCH(QByteArray, mustHave);
        const auto volumes = files::ReadVolumes();
        QVERIFY(files::VolumeOfPath(volumes, mustHave.toStdString()) != nullptr);
        QCOMPARE(Bytes(files::VolumeOfPath(volumes, mustHave.toStdString())->mountPoint), mustHave);
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            const std::string& mountPoint = volumes[i].mountPoint;
            QVERIFY(!mountPoint.starts_with("/proc") && !mountPoint.starts_with("/sys")
                && mountPoint != "/dev" && !mountPoint.starts_with("/dev/"));
            if (i > 0)
                QVERIFY(volumes[i - 1].mountPoint < mountPoint);
        }
    }
};

QTEST_GUILESS_MAIN(TestVolumes)
#include "tst_volumes.moc"
