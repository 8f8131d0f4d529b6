// What the drive box shows of a volume, which names it compares without letter case, udev's
// label escapes, and this machine's own drives.
#include "platform/files/MountTable.h"
#include "platform/files/Volumes.h"
#include "tests/support/Bytes.h"

#include <QTest>

#include <string>
#include <vector>

using namespace sonabel;
using namespace Qt::StringLiterals;

class TestVolumes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void driveEntryText_data()
    {
        // VolumeKind travels as an int because it is not declared as a metatype here;
        // driveEntryText casts it back.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("entry");
        // The rows fix the format per kind: fixed shows the mount point and the label in brackets,
        // removable shows the mount point only, and network shows its source, or the bracketed
        // label when it has no source.
        QTest::newRow("fixed with label, ASCII lower-cased")
            << int(files::VolumeKind::Fixed) << QByteArray("My DATA") << QByteArray("/dev/sda1")
            << QByteArray("/mnt/x [my data]");
        // Only ASCII letters are lowered: "SE" becomes "se", and the bytes above 0x7F stay as they
        // are.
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
        // Only kind, label and source vary between rows; the mount point and file system type stay
        // fixed.
        const files::Volume volume { .mountPoint = "/mnt/x",
            .kind = static_cast<files::VolumeKind>(kind),
            .label = label.toStdString(),
            .source = source.toStdString(),
            .fsType = "ext4" };
        // Compared as bytes so the non-ASCII label row is checked exactly.
        QCOMPARE(testsupport::ToBytes(files::DriveEntryText(volume)), entry);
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
        // cifs compares names exactly even though the server behind it may ignore letter case.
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
        // Only fsType varies here, so the answer depends on the file system type alone.
        QCOMPARE(files::IgnoresLetterCase(volume), ignores);
    }

    void udevLabel_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("label");
        // A backslash, an x and two hex digits become one byte: in "My\x20Disk", 20 becomes a
        // blank.
        QTest::newRow("escaped blank") << QByteArray("My\\x20Disk") << QByteArray("My Disk");
        QTest::newRow("escaped slash") << QByteArray("A\\x2fB") << QByteArray("A/B");
        QTest::newRow("escaped UTF-8 bytes")
            << QByteArray("\\xe9\\x9f\\xb3") << QByteArray("\xE9\x9F\xB3");
        // The decoded backslash is not read again as the start of an escape, so one literal
        // backslash is left.
        QTest::newRow("escaped backslash") << QByteArray("a\\x5cb") << QByteArray("a\\b");
        // An escape without two valid hex digits after it stays in the output as written.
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
        QCOMPARE(testsupport::ToBytes(files::UnescapeUdevName(name.toStdString())), label);
    }

    void thisMachine_data()
    {
        QTest::addColumn<QByteArray>("mustHave");
        QTest::newRow("the root is always a volume; no system mounts") << QByteArray("/");
    }
    void thisMachine()
    {
        QFETCH(QByteArray, mustHave);
        // Constructed without a path, unlike the test's own table in the storage worker tests, so
        // it reads this machine's mounts.
        const files::MountTable table;
        const auto volumes = files::ReadVolumes(table);
        // Checked for null first because the comparison below dereferences the same lookup.
        QVERIFY(files::VolumeOfPath(volumes, mustHave.toStdString()) != nullptr);
        QCOMPARE(
            testsupport::ToBytes(files::VolumeOfPath(volumes, mustHave.toStdString())->mountPoint),
            mustHave);
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            const std::string& mountPoint = volumes[i].mountPoint;
            // Pseudo file systems must be absent; "/dev" is matched exactly or by the "/dev/"
            // prefix, so a name like "/devices" would still pass.
            QVERIFY(!mountPoint.starts_with("/proc") && !mountPoint.starts_with("/sys")
                && mountPoint != "/dev" && !mountPoint.starts_with("/dev/"));
            // The strict less-than requires the volumes sorted by mount point with no mount point
            // listed twice.
            if (i > 0)
                QVERIFY(volumes[i - 1].mountPoint < mountPoint);
        }
    }
};

// Runs without a GUI; none of these checks draws anything.
QTEST_GUILESS_MAIN(TestVolumes)
#include "tst_volumes.moc"
