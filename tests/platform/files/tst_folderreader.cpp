/*
 * Tests the folder readers ReadMatchingFiles, ReadSubfolders and ReadFolderEntries, their forms on
 * an open descriptor and their Desktop type source. All of them run against one fixture that
 * initTestCase builds once and cleanupTestCase removes. It holds files differing in case, digits
 * and hiddenness, a name whose bytes are not UTF-8, a read-only file, folders, a FIFO, a socket,
 * links of several kinds and, under root, a device node. Slots check which entries count as files
 * or subfolders, the sort order, and that the one-pass and Desktop readers agree with the separate
 * ones. They also check that a path which is not a readable folder gives empty lists.
 */
#include "core/FileMask.h"
#include "platform/files/FolderReader.h"
#include "platform/files/UniqueFd.h"
#include "tests/support/FileIo.h"
#include "tests/support/Nobody.h"
#include "tests/support/SocketFile.h"
#include "tests/support/TempFolder.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace sonabel;
namespace support = sonabel::testsupport;

namespace {

const QByteArray kCp932Folder("\x95\x5C"); // 表 in CP932: its trail byte is a backslash
// The expected lists put this name last, after every ASCII name, and compare it byte for byte.
const QByteArray kNotUtf8("\xFF\xFE kick.wav");

std::string Path(const std::string& folder, const QByteArray& name)
{
    return folder + '/' + name.toStdString();
}

// On failure QVERIFY2 returns only from this helper, but the test is still marked failed; every
// fixture file holds the same four bytes.
void WriteFile(const std::string& path, mode_t mode = 0644)
{
    QVERIFY2(support::WriteFile(path, "RIFF", mode), path.c_str());
}

// Exact byte comparison, so no case folding or decoding is involved.
bool Contains(const std::vector<std::string>& names, const QByteArray& name)
{
    return std::find(names.begin(), names.end(), name.toStdString()) != names.end();
}

// Turns the readers' results into QByteArrayList so they compare directly with the expected lists
// while keeping their raw bytes.
QByteArrayList AsList(const std::vector<std::string>& names)
{
    QByteArrayList list;
    for (const std::string& name : names)
        list << QByteArray::fromStdString(name);
    return list;
}

} // namespace

class TestFolderReader : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so one fixture serves every slot.
    QTemporaryDir dir_;
    std::string root_;
    // Keeps the bound socket open for the whole test case.
    files::UniqueFd socket_;

private Q_SLOTS:
    void initTestCase()
    {
        // The fixture is local, and the desktop's file layer must not start gvfs's daemons
        // on whatever session bus this test can see; asked for it, the readers fall back to
        // the folder's own entries just as when GIO's layer is gvfs and the path no share's.
        qputenv("GIO_USE_VFS", "local");
        QVERIFY(dir_.isValid());
        root_ = dir_.path().toStdString();
        // The names cover case in name and extension, digit runs of different length, a hidden
        // name, a non-matching extension and a bare "wav", plus targets for the links below.
        for (const char* name : { "A.WAV", "b.Wav", "x.wav", "kick 10.wav", "kick 2.wav",
                 "other.txt", "wav", ".a.wav", "target.bin", "loop-target" })
            WriteFile(root_ + '/' + name);
        WriteFile(Path(root_, kNotUtf8));
        WriteFile(root_ + "/readonly.wav", 0444);
        QCOMPARE(::mkdir((root_ + "/loops.wav").c_str(), 0755), 0);
        QCOMPARE(::mkdir((root_ + "/Sub").c_str(), 0755), 0);
        QCOMPARE(::mkdir((root_ + "/sub2").c_str(), 0755), 0);
        QCOMPARE(::mkdir((root_ + "/sub10").c_str(), 0755), 0);
        QCOMPARE(::mkdir((root_ + "/.hidden").c_str(), 0755), 0);
        QCOMPARE(::mkdir(Path(root_, kCp932Folder).c_str(), 0755), 0);
        WriteFile(Path(root_, kCp932Folder) + "/in 表 folder.wav");
        QCOMPARE(::mkfifo((root_ + "/fifo.wav").c_str(), 0644), 0);
        // Each link is relative, so it resolves inside root_: to a file, to nothing, to itself, in
        // a loop of two, to a folder, to a device and to the FIFO.
        QCOMPARE(::symlink("target.bin", (root_ + "/link.wav").c_str()), 0);
        QCOMPARE(::symlink("missing.bin", (root_ + "/broken.wav").c_str()), 0);
        QCOMPARE(::symlink("self.wav", (root_ + "/self.wav").c_str()), 0);
        QCOMPARE(::symlink("loop-b.wav", (root_ + "/loop-a.wav").c_str()), 0);
        QCOMPARE(::symlink("loop-a.wav", (root_ + "/loop-b.wav").c_str()), 0);
        QCOMPARE(::symlink("Sub", (root_ + "/linkdir.wav").c_str()), 0);
        QCOMPARE(::symlink("/dev/null", (root_ + "/null.wav").c_str()), 0);
        QCOMPARE(::symlink("fifo.wav", (root_ + "/fifolink.wav").c_str()), 0);
        // mknod needs root, so without it there is no device.wav and its row passes only because
        // the name is absent.
        if (::geteuid() == 0)
            QCOMPARE(::mknod((root_ + "/device.wav").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);

        socket_ = support::BindSocketFile(root_ + "/socket.wav");
        QVERIFY(socket_.valid());
    }

    // QTemporaryDir cannot remove names that are not UTF-8: Qt never sees them.
    void cleanupTestCase()
    {
        // Any error RemoveTree reports fails the slot with its message.
        const std::error_code error = support::RemoveTree(root_);
        QVERIFY2(!error, error.message().c_str());
    }

    void whichFiles_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("listed");
        QTest::newRow("upper-case name and extension") << QByteArray("A.WAV") << true;
        QTest::newRow("mixed-case extension") << QByteArray("b.Wav") << true;
        QTest::newRow("plain lower-case") << QByteArray("x.wav") << true;
        QTest::newRow("read-only file is listed") << QByteArray("readonly.wav") << true;
        QTest::newRow("link to a regular file is listed") << QByteArray("link.wav") << true;
        QTest::newRow("name that is not UTF-8 keeps its bytes") << kNotUtf8 << true;
        QTest::newRow("hidden file left out") << QByteArray(".a.wav") << false;
        QTest::newRow("folder named loops.wav left out") << QByteArray("loops.wav") << false;
        QTest::newRow("FIFO named fifo.wav left out") << QByteArray("fifo.wav") << false;
        QTest::newRow("link to a FIFO left out") << QByteArray("fifolink.wav") << false;
        QTest::newRow("socket left out") << QByteArray("socket.wav") << false;
        QTest::newRow("link to a device left out") << QByteArray("null.wav") << false;
        QTest::newRow("device node left out") << QByteArray("device.wav") << false;
        QTest::newRow("broken link left out") << QByteArray("broken.wav") << false;
        QTest::newRow("link to itself left out") << QByteArray("self.wav") << false;
        QTest::newRow("two links in a loop left out") << QByteArray("loop-a.wav") << false;
        QTest::newRow("link to a folder left out") << QByteArray("linkdir.wav") << false;
        QTest::newRow("other extension left out") << QByteArray("other.txt") << false;
        // The mask needs the dot, so the bare name wav does not match.
        QTest::newRow("name that only ends in wav left out") << QByteArray("wav") << false;
    }
    void whichFiles()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, listed);
        // Read afresh for every row; the mask matches the extension regardless of case, as the
        // A.WAV and b.Wav rows expect.
        const std::vector<std::string> names
            = files::ReadMatchingFiles(root_, core::FileMask("*.wav"));
        QCOMPARE(Contains(names, name), listed);
    }

    void order_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("mask");
        QTest::addColumn<QByteArrayList>("expected");
        // Letter case is ignored, so A.WAV precedes b.Wav, and digit runs compare by value, so
        // kick 2 precedes kick 10 even though the character 1 sorts before 2.
        QTest::newRow("case ignored, digit runs by value, exact bytes")
            << QByteArray() << QByteArray("*.wav")
            << QByteArrayList { "A.WAV", "b.Wav", "kick 2.wav", "kick 10.wav", "link.wav",
                   "readonly.wav", "x.wav", kNotUtf8 };
        // Patterns separated by ';' give one sorted list of the names that match any of them.
        QTest::newRow("several patterns")
            << QByteArray() << QByteArray("*.txt;x.*") << QByteArrayList { "other.txt", "x.wav" };
        // The test expects the file inside to be found even though the folder's path ends in byte
        // 0x5C.
        QTest::newRow("folder whose CP932 name ends in byte 0x5C")
            << kCp932Folder << QByteArray("*.wav") << QByteArrayList { "in 表 folder.wav" };
        // No match is an empty list, not a failure.
        QTest::newRow("no match gives an empty list")
            << QByteArray() << QByteArray("*.aif") << QByteArrayList {};
    }
    void order()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, mask);
        QFETCH(QByteArrayList, expected);
        const std::string path = folder.isEmpty() ? root_ : Path(root_, folder);
        QCOMPARE(
            AsList(files::ReadMatchingFiles(path, core::FileMask(mask.toStdString()))), expected);
    }

    void subfolders_data()
    {
        QTest::addColumn<QByteArrayList>("expected");
        // linkdir.wav points to Sub and so counts, loops.wav counts even though its name looks
        // like a file, and Sub, sub2, sub10 follow the same case-blind, digit-value order.
        QTest::newRow("folders and links to them, sorted; hidden, '.', '..' and files left out")
            << QByteArrayList { "linkdir.wav", "loops.wav", "Sub", "sub2", "sub10", kCp932Folder };
    }
    void subfolders()
    {
        QFETCH(QByteArrayList, expected);
        QCOMPARE(AsList(files::ReadSubfolders(root_)), expected);
    }

    // The folder list's one pass must give what the two separate readers give, name for name.
    void entriesInOnePass_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("mask");
        QTest::newRow("*.wav beside folders, links, FIFOs, devices and hidden names")
            << QByteArray() << QByteArray("*.wav");
        QTest::newRow("upper-case mask") << QByteArray() << QByteArray("*.WAV");
        QTest::newRow("several patterns") << QByteArray() << QByteArray("*.txt;x.*");
        QTest::newRow("* takes every file, never a folder") << QByteArray() << QByteArray("*");
        QTest::newRow("mask with ? and no star") << QByteArray() << QByteArray("kick ?.wav");
        QTest::newRow("empty mask: subfolders only") << QByteArray() << QByteArray("");
        QTest::newRow("no file matches") << QByteArray() << QByteArray("*.aif");
        QTest::newRow("folder whose CP932 name ends in byte 0x5C")
            << kCp932Folder << QByteArray("*.wav");
        QTest::newRow("missing folder: both empty")
            << QByteArray("no-such-folder") << QByteArray("*.wav");
        QTest::newRow("a file, not a folder: both empty") << QByteArray("x.wav") << QByteArray("*");
        QTest::newRow("a FIFO, not a folder: both empty, no hang")
            << QByteArray("fifo.wav") << QByteArray("*");
    }
    void entriesInOnePass()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, mask);
        const std::string path = folder.isEmpty() ? root_ : Path(root_, folder);
        const core::FileMask fileMask(mask.toStdString());
        const files::FolderEntries entries = files::ReadFolderEntries(path, fileMask);
        QCOMPARE(AsList(entries.subfolders), AsList(files::ReadSubfolders(path)));
        QCOMPARE(AsList(entries.files), AsList(files::ReadMatchingFiles(path, fileMask)));

        // O_DIRECTORY makes open fail for the missing, file and FIFO rows, so only rows naming a
        // real folder exercise ReadFolderEntriesAt.
        const files::UniqueFd dirFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dirFd) {
            const files::FolderEntries onFd = files::ReadFolderEntriesAt(dirFd.get(), fileMask);
            QCOMPARE(AsList(onFd.subfolders), AsList(entries.subfolders));
            QCOMPARE(AsList(onFd.files), AsList(entries.files));
        }
    }

    // Asked to take the kinds from the desktop's file layer for a folder that layer does not
    // map to a share, every reader gives what it gives from the folder's own entries.
    void desktopSourceOffAShare_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("mask");
        QTest::newRow("*.wav beside folders, links, FIFOs, devices and hidden names")
            << QByteArray() << QByteArray("*.wav");
        QTest::newRow("* takes every file, never a folder") << QByteArray() << QByteArray("*");
        QTest::newRow("folder whose CP932 name ends in byte 0x5C")
            << kCp932Folder << QByteArray("*.wav");
        QTest::newRow("missing folder: both empty")
            << QByteArray("no-such-folder") << QByteArray("*.wav");
    }
    void desktopSourceOffAShare()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, mask);
        const std::string path = folder.isEmpty() ? root_ : Path(root_, folder);
        const core::FileMask fileMask(mask.toStdString());
        constexpr auto desktop = files::TypeSource::Desktop;
        // initTestCase sets GIO_USE_VFS to local, so this path maps to no share and every Desktop
        // call must equal the plain results.
        const files::FolderEntries entries = files::ReadFolderEntries(path, fileMask, desktop);
        QCOMPARE(AsList(entries.subfolders), AsList(files::ReadSubfolders(path)));
        QCOMPARE(AsList(entries.files), AsList(files::ReadMatchingFiles(path, fileMask)));
        QCOMPARE(AsList(files::ReadSubfolders(path, desktop)), AsList(entries.subfolders));
        QCOMPARE(AsList(files::ReadMatchingFiles(path, fileMask, desktop)), AsList(entries.files));
    }

    // The fixed lists of the fixture, so that a fault shared by all three readers shows too.
    void entriesInOnePassExact_data()
    {
        QTest::addColumn<QByteArrayList>("subfolders");
        QTest::addColumn<QByteArrayList>("matchingFiles");
        QTest::newRow("*.wav on the fixture")
            << QByteArrayList { "linkdir.wav", "loops.wav", "Sub", "sub2", "sub10", kCp932Folder }
            << QByteArrayList { "A.WAV", "b.Wav", "kick 2.wav", "kick 10.wav", "link.wav",
                   "readonly.wav", "x.wav", kNotUtf8 };
    }
    void entriesInOnePassExact()
    {
        QFETCH(QByteArrayList, subfolders);
        QFETCH(QByteArrayList, matchingFiles);
        const files::FolderEntries entries
            = files::ReadFolderEntries(root_, core::FileMask("*.wav"));
        QCOMPARE(AsList(entries.subfolders), subfolders);
        QCOMPARE(AsList(entries.files), matchingFiles);
    }

    void unreadableFolder_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::newRow("missing folder") << QByteArray("no-such-folder");
        QTest::newRow("a file, not a folder") << QByteArray("x.wav");
        QTest::newRow("a FIFO, not a folder: no hang") << QByteArray("fifo.wav");
        QTest::newRow("empty path") << QByteArray("\0", 0);
    }
    void unreadableFolder()
    {
        QFETCH(QByteArray, folder);
        // An empty row gives an empty path rather than root_ followed by a slash.
        const std::string path = folder.isEmpty() ? std::string() : Path(root_, folder);
        QVERIFY(files::ReadMatchingFiles(path, core::FileMask("*")).empty());
        QVERIFY(files::ReadSubfolders(path).empty());
    }

    // A folder that can be entered but not listed gives an empty list. Root reads any folder, so
    // the read runs in a child that has dropped to an unprivileged user.
    void folderWithoutReadPermission_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("no read permission: empty list") << 0311;
        QTest::newRow("read permission: the list (control row)") << 0755;
    }
    void folderWithoutReadPermission()
    {
        QFETCH(int, mode);
        // std::to_string writes the mode in decimal: 0311 makes perm-201 and 0755 makes perm-493.
        // These folders join root_ after the slots that expect fixed lists, since Qt runs slots in
        // the order declared.
        const std::string folder = root_ + "/perm-" + std::to_string(mode);
        QCOMPARE(::mkdir(folder.c_str(), 0755), 0);
        WriteFile(folder + "/a.wav");
        // root_ gets 0755 so that nobody can pass through it to the folder.
        QCOMPARE(::chmod(root_.c_str(), 0755), 0);
        QCOMPARE(::chmod(folder.c_str(), static_cast<mode_t>(mode)), 0);
        // The child maps its result to an exit code: 0 for an empty list, 1 for exactly a.wav, 2
        // for anything else.
        const std::optional<int> status = support::ExitStatusAsNobody(
            [&] {
                const auto names = files::ReadMatchingFiles(folder, core::FileMask("*.wav"));
                return names.empty() ? 0 : (names.size() == 1 && names[0] == "a.wav" ? 1 : 2);
            },
            3);
        QVERIFY(status.has_value());
        // 0311 & 0444 is 0, so an empty list is expected; 0755 & 0444 is nonzero, so exactly a.wav
        // is expected.
        QCOMPARE(*status, (mode & 0444) == 0 ? 0 : 1);
    }

    // The fd form leaves the caller's fd open and reads from the start each time.
    void readTwiceOnOneFd_data()
    {
        QTest::addColumn<QByteArray>("mask");
        QTest::newRow("same fd read twice gives the same list") << QByteArray("*.wav");
    }
    void readTwiceOnOneFd()
    {
        QFETCH(QByteArray, mask);
        const files::UniqueFd dirFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(dirFd.valid());
        const core::FileMask fileMask(mask.toStdString());
        const auto first = files::ReadMatchingFilesAt(dirFd.get(), fileMask);
        const auto second = files::ReadMatchingFilesAt(dirFd.get(), fileMask);
        // The eight *.wav names of the expected order list; hidden, folder, special and broken
        // entries are left out.
        QCOMPARE(first.size(), std::size_t(8));
        // The second read starts again from the beginning and yields the same list.
        QCOMPARE(AsList(second), AsList(first));
        // F_GETFD succeeds only on an open descriptor, which shows the readers left it open.
        QCOMPARE(::fcntl(dirFd.get(), F_GETFD) >= 0, true);
        // The descriptor form of the subfolder reader must match the path form.
        QCOMPARE(
            AsList(files::ReadSubfoldersAt(dirFd.get())), AsList(files::ReadSubfolders(root_)));
    }
};

QTEST_GUILESS_MAIN(TestFolderReader)
#include "tst_folderreader.moc"
