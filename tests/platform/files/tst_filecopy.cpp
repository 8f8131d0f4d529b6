/*
 * Tests CopyFile and the temporary-file commit under it against what a copy meets: fresh names,
 * replacing, refusals, full or read-only volumes, sources that are not files, sparse data,
 * permission bits, and names taken while the data is written. init gives each test function a
 * fresh temporary root with src and dst folders, and cleanup removes the tree with std::filesystem
 * so byte names that are not UTF-8 go too. Tests that mount a tmpfs need root and skip otherwise;
 * StallingVolume tests show dst_ through a FUSE volume whose rename over a name is not atomic, and
 * a helper process is killed at each step of a replace. The last test checks that reading a
 * folder's listing puts right what a gone copy left.
 */
#include "core/FileMask.h"
#include "core/NameOrder.h"
#include "platform/files/FileCopy.h"
#include "platform/files/FolderReader.h"
#include "platform/files/ReplaceLeftovers.h"
#include "platform/files/TempFile.h"
#include "platform/files/UniqueFd.h"
#include "tests/platform/files/AsNobody.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileIo.h"
#include "tests/support/Nobody.h"
#include "tests/support/Pattern.h"
#include "tests/support/PermissionTable.h"
#include "tests/support/SocketFile.h"
#include "tests/support/StallingVolume.h"
#include "tests/support/TmpfsMount.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using sonabel::files::CopyFile;
using sonabel::files::CopyResult;
using sonabel::files::CopyStatus;
using sonabel::files::FailIfExists;
using sonabel::files::ReplaceStep;
using sonabel::files::ReplaceWay;
using sonabel::files::TempFile;
using sonabel::files::UniqueFd;
using sonabel::testsupport::LStat;
using sonabel::testsupport::Pattern;
using sonabel::testsupport::ReadFile;
using sonabel::testsupport::StallingVolume;
using sonabel::testsupport::TmpfsMount;
using sonabel::testsupport::WriteAt;
using sonabel::testsupport::WriteFile;

// Lets these enums travel in QTest data columns and QFETCH.
Q_DECLARE_METATYPE(FailIfExists)
Q_DECLARE_METATYPE(ReplaceWay)
Q_DECLARE_METATYPE(StallingVolume::RenameOver)
Q_DECLARE_METATYPE(CopyStatus)
Q_DECLARE_METATYPE(ReplaceStep)

namespace {

// Every name in the folder, hidden ones included, shown byte for byte.
QStringList Listing(const std::string& folder)
{
    QStringList names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return { QStringLiteral("<cannot open folder>") };
    // Hidden names are kept, so a leftover temporary or aside folder shows up in the comparison.
    while (const dirent* entry = ::readdir(dir)) {
        // Mapped through Latin-1 so every byte becomes one character and names that are not UTF-8
        // compare byte for byte.
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names << QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    }
    ::closedir(dir);
    // Sorted because readdir order is unspecified; Names sorts the same way so the two lists
    // compare directly.
    names.sort();
    return names;
}

// Builds an expected listing with the same Latin-1 mapping and sort as Listing.
QStringList Names(std::initializer_list<std::string> names)
{
    QStringList list;
    for (const std::string& name : names)
        list << QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    list.sort();
    return list;
}

// Inode, device, size, mode, link count and nanosecond modification time together show the entry
// was neither replaced nor written; content is compared apart wherever it can be read.
bool SameState(const struct stat& a, const struct stat& b)
{
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size
        && a.st_mode == b.st_mode && a.st_nlink == b.st_nlink
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

unsigned long long FreeBlocks(const std::string& path)
{
    struct statvfs vfs { };
    // Gives 0 when statvfs fails, so a failed reading shows up as a count mismatch rather than
    // passing quietly.
    return ::statvfs(path.c_str(), &vfs) == 0 ? vfs.f_bfree : 0;
}

// A file size limit for this process, with SIGXFSZ ignored so a write past it fails with
// EFBIG instead of killing the test.
class FileSizeLimit {
public:
    // Lowers only the soft limit and keeps the hard one, which a process may do without privilege;
    // ok_ records whether setrlimit took it.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        struct sigaction ignore { };
        // With SIGXFSZ ignored, a write past the limit returns EFBIG instead of the signal's
        // default action ending the process.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &oldAction_);
        const struct rlimit limit {
            bytes, old_.rlim_max
        };
        // The old limit and handler are kept in old_ and oldAction_ so the destructor can put both
        // back for later tests.
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::sigaction(SIGXFSZ, &oldAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }

private:
    struct rlimit old_ { };
    struct sigaction oldAction_ { };
    bool ok_ = false;
};

class UmaskGuard {
public:
    // umask returns the mask it replaces, which the destructor restores when the guard leaves
    // scope.
    explicit UmaskGuard(mode_t mask)
        : old_(::umask(mask))
    { }
    ~UmaskGuard() { ::umask(old_); }
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;

private:
    mode_t old_;
};

// Runs the copy on a thread and gives up after a while, so a copy that blocks fails the test
// instead of hanging it. A reader stuck in open() on the FIFO is released by opening it for
// writing, so the thread can still be joined.
std::optional<CopyResult> CopyWithDeadline(
    const std::string& source, const std::string& destination, FailIfExists mode)
{
    // The worker lambda holds its own copy of the shared promise and sets it when the copy
    // returns.
    auto promise = std::make_shared<std::promise<CopyResult>>();
    std::future<CopyResult> future = promise->get_future();
    std::thread worker([=] { promise->set_value(CopyFile(source, destination, mode)); });
    // Ten seconds, after which the copy counts as blocked rather than slow.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // An open for writing completes a reader stuck opening the FIFO; O_NONBLOCK keeps this
        // open from waiting itself, and the descriptor stays open until after the join.
        const UniqueFd writer(::open(source.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        worker.join();
        // nullopt tells the caller the copy blocked; the result it later produced is dropped.
        return std::nullopt;
    }
    worker.join();
    return future.get();
}

bool RequireRoot()
{
    return ::geteuid() == 0;
}

const char* const kNeedsRoot = "mounting a tmpfs needs root; run the tests as root (CI does)";

} // namespace

class TestFileCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void copiesIntoFolderWithoutTheName_data();
    void copiesIntoFolderWithoutTheName();
    void copiesOntoAnotherFileSystem_data();
    void copiesOntoAnotherFileSystem();
    void failIfExistsLeavesExistingFileUntouched_data();
    void failIfExistsLeavesExistingFileUntouched();
    void failIfExistsTakesAnyEntryAsTaken_data();
    void failIfExistsTakesAnyEntryAsTaken();
    void replaceOverwritesExistingFile_data();
    void replaceOverwritesExistingFile();
    void replaceNeverWritesThroughALink();
    void replaceRefusesReadOnlyFile_data();
    void replaceRefusesReadOnlyFile();
    void ordinaryUserReplacesOnlyWhatItMayWrite_data();
    void ordinaryUserReplacesOnlyWhatItMayWrite();
    void replaceNeverRemovesAFolder_data();
    void replaceNeverRemovesAFolder();
    void copyOntoItselfFails_data();
    void copyOntoItselfFails();
    void missingDestinationFolderFails_data();
    void missingDestinationFolderFails();
    void readOnlyDestinationFolderFails_data();
    void readOnlyDestinationFolderFails();
    void fullDiskKeepsOldFileAndLeavesNoTemporary_data();
    void fullDiskKeepsOldFileAndLeavesNoTemporary();
    void fileSizeLimitKeepsOldFileAndLeavesNoTemporary_data();
    void fileSizeLimitKeepsOldFileAndLeavesNoTemporary();
    void missingSourceFails_data();
    void missingSourceFails();
    void sourceThatIsNoFileFailsWithoutHanging_data();
    void sourceThatIsNoFileFailsWithoutHanging();
    void sparseFileCopiedExactlyWithItsHoles_data();
    void sparseFileCopiedExactlyWithItsHoles();
    void permissionBitsKept_data();
    void permissionBitsKept();
    void commitNeverTakesANameTakenMeanwhile_data();
    void commitNeverTakesANameTakenMeanwhile();
    void failedCommitLeavesNoTemporary_data();
    void failedCommitLeavesNoTemporary();
    void replaceWhereRenameOverIsNotAtomic_data();
    void replaceWhereRenameOverIsNotAtomic();
    void replaceKilledAtAnyStepLosesNoFile_data();
    void replaceKilledAtAnyStepLosesNoFile();
    void lookAtFolderPutsRightOnlyWhatIsSurelyAGoneCopys_data();
    void lookAtFolderPutsRightOnlyWhatIsSurelyAGoneCopys();

private:
    // Path of name inside one of the folders under root_, formed as root_/folder/name.
    std::string In(const std::string& folder, const std::string& name) const
    {
        return root_ + "/" + folder + "/" + name;
    }

    // Held by pointer so init can make a new temporary folder for each test function and cleanup
    // can drop it.
    std::unique_ptr<QTemporaryDir> tempDir_;
    std::string root_;
    std::string src_;
    std::string dst_;
};

void TestFileCopy::init()
{
    tempDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tempDir_->isValid());
    root_ = tempDir_->path().toStdString();
    src_ = root_ + "/src";
    dst_ = root_ + "/dst";
    // dst_ is also the mount point the tmpfs and StallingVolume tests place over it.
    QCOMPARE(::mkdir(src_.c_str(), 0755), 0);
    QCOMPARE(::mkdir(dst_.c_str(), 0755), 0);
}

void TestFileCopy::cleanup()
{
    // Names that are not UTF-8 are beyond QDir; the standard library removes bytes as bytes.
    std::error_code ignored;
    // Errors are ignored here; the QTemporaryDir reset after it clears whatever is left of its
    // own.
    std::filesystem::remove_all(root_, ignored);
    tempDir_.reset();
}

void TestFileCopy::copiesIntoFolderWithoutTheName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<FailIfExists>("mode");

    QTest::newRow("empty file, fail-if-exists")
        << QByteArray("empty.wav") << qint64(0) << FailIfExists::Yes;
    QTest::newRow("empty file, replace")
        << QByteArray("empty.wav") << qint64(0) << FailIfExists::No;
    QTest::newRow("one byte, fail-if-exists")
        << QByteArray("one.wav") << qint64(1) << FailIfExists::Yes;
    // Sizes just past a round size check that the copy writes its last short piece, not only whole
    // ones.
    QTest::newRow("64 KiB and one byte, replace")
        << QByteArray("kick.wav") << qint64(65537) << FailIfExists::No;
    QTest::newRow("24 MiB and three bytes, fail-if-exists")
        << QByteArray("long.wav") << qint64(24 * 1024 * 1024 + 3) << FailIfExists::Yes;
    QTest::newRow("24 MiB and three bytes, replace")
        << QByteArray("long.wav") << qint64(24 * 1024 * 1024 + 3) << FailIfExists::No;
    // The name is passed and compared as raw bytes throughout, so a name that is not UTF-8 must
    // arrive unchanged.
    QTest::newRow("CP932 name that is not UTF-8 keeps its bytes")
        << QByteArray("\x95\x5C\x83\x5C.wav") << qint64(4000) << FailIfExists::Yes;
    QTest::newRow("name with blanks and brackets")
        << QByteArray("[take 2] snare .wav") << qint64(4000) << FailIfExists::No;
}

void TestFileCopy::copiesIntoFolderWithoutTheName()
{
    QFETCH(QByteArray, name);
    QFETCH(qint64, size);
    QFETCH(FailIfExists, mode);
    const std::string bare = name.toStdString();
    const std::string data = Pattern(static_cast<std::size_t>(size), 1);
    QVERIFY(WriteFile(In("src", bare), data));

    const CopyResult result = CopyFile(In("src", bare), In("dst", bare), mode);

    QCOMPARE(result.status, CopyStatus::Copied);
    // The result converts to true only for a successful copy, which also reports error 0.
    QVERIFY(static_cast<bool>(result));
    QCOMPARE(result.error, 0);
    QVERIFY(ReadFile(In("dst", bare)) == data);
    QVERIFY(ReadFile(In("src", bare)) == data);
    // Both listings hold only the one name, so no temporary is left in dst and the source is
    // neither moved nor doubled.
    QCOMPARE(Listing(dst_), Names({ bare }));
    QCOMPARE(Listing(src_), Names({ bare }));
}

void TestFileCopy::copiesOntoAnotherFileSystem_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<FailIfExists>("mode");
    QTest::addColumn<bool>("oldFileThere");

    QTest::newRow("3 MiB and five bytes, fail-if-exists")
        << qint64(3 * 1024 * 1024 + 5) << FailIfExists::Yes << false;
    QTest::newRow("3 MiB and five bytes, replacing an older file")
        << qint64(3 * 1024 * 1024 + 5) << FailIfExists::No << true;
    QTest::newRow("empty file, replacing an older file") << qint64(0) << FailIfExists::No << true;
}

void TestFileCopy::copiesOntoAnotherFileSystem()
{
    if (!RequireRoot())
        QSKIP(kNeedsRoot);
    QFETCH(qint64, size);
    QFETCH(FailIfExists, mode);
    QFETCH(bool, oldFileThere);
    // The tmpfs puts dst on another file system than src; 16m holds the 3 MiB source with room to
    // spare.
    const TmpfsMount mount(dst_, "size=16m");
    QVERIFY2(mount.mounted(), mount.error());
    const std::string data = Pattern(static_cast<std::size_t>(size), 2);
    QVERIFY(WriteFile(In("src", "a.wav"), data));
    // In the replace rows an older 1000-byte file is already under the name and must be
    // overwritten.
    if (oldFileThere)
        QVERIFY(WriteFile(In("dst", "a.wav"), Pattern(1000, 3)));

    const CopyResult result = CopyFile(In("src", "a.wav"), In("dst", "a.wav"), mode);

    QCOMPARE(result.status, CopyStatus::Copied);
    QVERIFY(ReadFile(In("dst", "a.wav")) == data);
    QCOMPARE(Listing(dst_), Names({ "a.wav" }));
}

void TestFileCopy::failIfExistsLeavesExistingFileUntouched_data()
{
    QTest::addColumn<qint64>("existingSize");
    QTest::addColumn<int>("existingMode");
    QTest::addColumn<bool>("sameBytes");

    QTest::newRow("shorter different file") << qint64(100) << 0644 << false;
    QTest::newRow("longer different file") << qint64(300000) << 0644 << false;
    QTest::newRow("empty file") << qint64(0) << 0644 << false;
    QTest::newRow("read-only file") << qint64(100) << 0444 << false;
    // Same bytes still count as taken: fail-if-exists looks at the name, never at the content.
    QTest::newRow("file with the same bytes is still another file") << qint64(5000) << 0644 << true;
}

void TestFileCopy::failIfExistsLeavesExistingFileUntouched()
{
    QFETCH(qint64, existingSize);
    QFETCH(int, existingMode);
    QFETCH(bool, sameBytes);
    const std::string data = Pattern(5000, 4);
    const std::string old = sameBytes ? data : Pattern(static_cast<std::size_t>(existingSize), 5);
    QVERIFY(WriteFile(In("src", "a.wav"), data));
    QVERIFY(WriteFile(In("dst", "a.wav"), old, static_cast<mode_t>(existingMode)));
    const struct stat before = LStat(In("dst", "a.wav"));

    const CopyResult result = CopyFile(In("src", "a.wav"), In("dst", "a.wav"), FailIfExists::Yes);

    QCOMPARE(result.status, CopyStatus::DestinationExists);
    QVERIFY(!result);
    // A refused copy reports EEXIST along with DestinationExists.
    QCOMPARE(result.error, EEXIST);
    QVERIFY(ReadFile(In("dst", "a.wav")) == old);
    // Same inode, size and times show the old file was not even rewritten in place.
    QVERIFY(SameState(LStat(In("dst", "a.wav")), before));
    QCOMPARE(Listing(dst_), Names({ "a.wav" }));
}

void TestFileCopy::failIfExistsTakesAnyEntryAsTaken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<CopyStatus>("status");

    // A folder is no file that could be replaced: the answer must not invite a replace.
    QTest::newRow("a folder of that name") << QStringLiteral("folder") << CopyStatus::Failed;
    // A link pointing nowhere and a FIFO count as taken too, even though neither names a readable
    // file.
    QTest::newRow("a dangling link of that name")
        << QStringLiteral("dangling") << CopyStatus::DestinationExists;
    QTest::newRow("a FIFO of that name") << QStringLiteral("fifo") << CopyStatus::DestinationExists;
}

void TestFileCopy::failIfExistsTakesAnyEntryAsTaken()
{
    QFETCH(QString, kind);
    QFETCH(CopyStatus, status);
    QVERIFY(WriteFile(In("src", "a.wav"), Pattern(100, 6)));
    const std::string target = In("dst", "a.wav");
    if (kind == u"folder")
        QCOMPARE(::mkdir(target.c_str(), 0755), 0);
    else if (kind == u"dangling")
        QCOMPARE(::symlink("nowhere.wav", target.c_str()), 0);
    else
        QCOMPARE(::mkfifo(target.c_str(), 0644), 0);
    const struct stat before = LStat(target);

    const CopyResult result = CopyFile(In("src", "a.wav"), target, FailIfExists::Yes);

    QCOMPARE(result.status, status);
    // The entry keeps its identity and times, so it was neither replaced nor followed to a target.
    QVERIFY(SameState(LStat(target), before));
    QCOMPARE(Listing(dst_), Names({ "a.wav" }));
}

void TestFileCopy::replaceOverwritesExistingFile_data()
{
    QTest::addColumn<qint64>("oldSize");
    QTest::addColumn<int>("oldMode");

    QTest::newRow("longer old file") << qint64(200000) << 0644;
    QTest::newRow("shorter old file") << qint64(10) << 0644;
    // 0442 carries only others' write bit; as the refusal rows show, a file counts as read-only
    // only with no write bit at all.
    QTest::newRow("old file writable by others only is not read-only") << qint64(10) << 0442;
    QTest::newRow("old file writable by its owner only") << qint64(10) << 0200;
}

void TestFileCopy::replaceOverwritesExistingFile()
{
    QFETCH(qint64, oldSize);
    QFETCH(int, oldMode);
    const std::string data = Pattern(70000, 7);
    QVERIFY(WriteFile(In("src", "a.wav"), data, 0640));
    QVERIFY(WriteFile(In("dst", "a.wav"), Pattern(static_cast<std::size_t>(oldSize), 8),
        static_cast<mode_t>(oldMode)));

    const CopyResult result = CopyFile(In("src", "a.wav"), In("dst", "a.wav"), FailIfExists::No);

    QCOMPARE(result.status, CopyStatus::Copied);
    QVERIFY(ReadFile(In("dst", "a.wav")) == data);
    // The replacement takes the source's mode 0640, not the old file's mode.
    QCOMPARE(LStat(In("dst", "a.wav")).st_mode & 07777, 0640u);
    QCOMPARE(Listing(dst_), Names({ "a.wav" }));
}

void TestFileCopy::replaceNeverWritesThroughALink()
{
    const std::string data = Pattern(3000, 9);
    const std::string other = Pattern(500, 10);
    QVERIFY(WriteFile(In("src", "a.wav"), data));
    QVERIFY(WriteFile(In("dst", "other.wav"), other));
    QCOMPARE(::symlink("other.wav", In("dst", "a.wav").c_str()), 0);

    const CopyResult result = CopyFile(In("src", "a.wav"), In("dst", "a.wav"), FailIfExists::No);

    QCOMPARE(result.status, CopyStatus::Copied);
    // The link itself is replaced by a regular file holding the new data, while its target
    // other.wav keeps its bytes.
    QVERIFY(S_ISREG(LStat(In("dst", "a.wav")).st_mode));
    QVERIFY(ReadFile(In("dst", "a.wav")) == data);
    QVERIFY(ReadFile(In("dst", "other.wav")) == other);
    QCOMPARE(Listing(dst_), Names({ "a.wav", "other.wav" }));
}

void TestFileCopy::replaceRefusesReadOnlyFile_data()
{
    QTest::addColumn<int>("oldMode");

    // None of these modes has a write bit, so each must be refused with DestinationReadOnly.
    QTest::newRow("read-only for everybody (0444)") << 0444;
    QTest::newRow("readable by its owner only (0400)") << 0400;
    QTest::newRow("no permission bits at all (0000)") << 0000;
    QTest::newRow("read-only and executable (0555)") << 0555;
}

void TestFileCopy::replaceRefusesReadOnlyFile()
{
    QFETCH(int, oldMode);
    const std::string old = Pattern(800, 11);
    QVERIFY(WriteFile(In("src", "a.wav"), Pattern(900, 12)));
    QVERIFY(WriteFile(In("dst", "a.wav"), old, static_cast<mode_t>(oldMode)));
    const struct stat before = LStat(In("dst", "a.wav"));

    const CopyResult result = CopyFile(In("src", "a.wav"), In("dst", "a.wav"), FailIfExists::No);

    QCOMPARE(result.status, CopyStatus::DestinationReadOnly);
    QVERIFY(SameState(LStat(In("dst", "a.wav")), before));
    // Without root a file with no bits cannot be read back; its unchanged inode, size and
    // time then have to speak for its content.
    if (::access(In("dst", "a.wav").c_str(), R_OK) == 0)
        QVERIFY(ReadFile(In("dst", "a.wav")) == old);
    QCOMPARE(Listing(dst_), Names({ "a.wav" }));
}

void TestFileCopy::ordinaryUserReplacesOnlyWhatItMayWrite_data()
{
    // The shared table adds the ownFile, ourGroup and oldMode columns that the test fetches
    // alongside replaced.
    sonabel::testsupport::AddOrdinaryUserWriteRows("oldMode", "replaced");
}

// The destination folder is open to everybody, so a rename could put a new file in the place
// of any of these; the program replaces only those the user could write.
void TestFileCopy::ordinaryUserReplacesOnlyWhatItMayWrite()
{
    QFETCH(bool, ownFile);
    QFETCH(bool, ourGroup);
    QFETCH(int, oldMode);
    QFETCH(bool, replaced);
    const std::optional<sonabel::testsupport::Account> nobody = sonabel::testsupport::Nobody();
    if (!nobody)
        QSKIP("needs root to hand files to another user and to run as nobody");
    // The helper runs as nobody, so root_ must be searchable for it to reach src and dst.
    QCOMPARE(::chmod(root_.c_str(), 0755), 0);
    // With dst world-writable, nobody could make a temporary and rename it into place; any refusal
    // must come from the old file's owner, group and mode.
    QCOMPARE(::chmod(dst_.c_str(), 0777), 0);
    const std::string old = Pattern(800, 21);
    const std::string fresh = Pattern(900, 22);
    QVERIFY(WriteFile(In("src", "a.wav"), fresh));
    QVERIFY(WriteFile(In("dst", "a.wav"), old));
    // Owner is nobody or root and group is nobody's or root's, as the row says.
    QCOMPARE(
        ::chown(In("dst", "a.wav").c_str(), ownFile ? nobody->uid : 0, ourGroup ? nobody->gid : 0),
        0);
    QCOMPARE(::chmod(In("dst", "a.wav").c_str(), static_cast<mode_t>(oldMode)), 0);
    const struct stat before = LStat(In("dst", "a.wav"));

    // The copy runs in a helper process as nobody, whose exit status is the CopyStatus value
    // compared below.
    const int status = sonabel::test::RunFileOpAsNobody({ QStringLiteral("replace"),
        QString::fromStdString(In("src", "a.wav")), QString::fromStdString(In("dst", "a.wav")) });

    QCOMPARE(
        status, static_cast<int>(replaced ? CopyStatus::Copied : CopyStatus::DestinationReadOnly));
    if (replaced) {
        QVERIFY(ReadFile(In("dst", "a.wav")) == fresh);
    } else {
        // A refused replace must leave the old file with the same inode, times and bytes.
        QVERIFY(SameState(LStat(In("dst", "a.wav")), before));
        QVERIFY(ReadFile(In("dst", "a.wav")) == old);
    }
    QCOMPARE(Listing(dst_), Names({ "a.wav" }));
}

void TestFileCopy::replaceNeverRemovesAFolder_data()
{
    QTest::addColumn<bool>("withContent");

    QTest::newRow("empty folder of that name") << false;
    QTest::newRow("folder of that name holding a file") << true;
}

void TestFileCopy::replaceNeverRemovesAFolder()
{
    QFETCH(bool, withContent);
    QVERIFY(WriteFile(In("src", "a.wav"), Pattern(900, 13)));
    QCOMPARE(::mkdir(In("dst", "a.wav").c_str(), 0755), 0);
    if (withContent)
        QVERIFY(WriteFile(In("dst", "a.wav/inner.wav"), "x"));

    const CopyResult result = CopyFile(In("src", "a.wav"), In("dst", "a.wav"), FailIfExists::No);

    // A folder under the name is refused outright with EISDIR; it is never removed to make room,
    // even when empty.
    QCOMPARE(result.status, CopyStatus::Failed);
    QCOMPARE(result.error, EISDIR);
    QVERIFY(S_ISDIR(LStat(In("dst", "a.wav")).st_mode));
    // The folder's content is untouched too.
    QCOMPARE(Listing(In("dst", "a.wav")), withContent ? Names({ "inner.wav" }) : QStringList());
    QCOMPARE(Listing(dst_), Names({ "a.wav" }));
}

void TestFileCopy::copyOntoItselfFails_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::addColumn<FailIfExists>("mode");

    // Each spelling runs in both modes; in fail-if-exists mode the answer must still be SameFile,
    // not DestinationExists, though the destination exists.
    for (const FailIfExists mode : { FailIfExists::Yes, FailIfExists::No }) {
        const char* const suffix = mode == FailIfExists::Yes ? ", fail-if-exists" : ", replace";
        QTest::addRow("the same path%s", suffix) << QStringLiteral("same") << mode;
        QTest::addRow("through another folder and ..%s", suffix)
            << QStringLiteral("dotdot") << mode;
        QTest::addRow("with a . segment%s", suffix) << QStringLiteral("dot") << mode;
        QTest::addRow("a hard link in another folder%s", suffix)
            << QStringLiteral("hardlink") << mode;
        QTest::addRow("a symbolic link to the source%s", suffix)
            << QStringLiteral("symlink") << mode;
    }
}

void TestFileCopy::copyOntoItselfFails()
{
    QFETCH(QString, spelling);
    QFETCH(FailIfExists, mode);
    const std::string data = Pattern(20000, 14);
    const std::string source = In("src", "a.wav");
    QVERIFY(WriteFile(source, data));
    std::string destination = source;
    // dotdot and dot spell the source path differently; hardlink and symlink give a second name in
    // dst for the same file, so sameness has to be judged by the file and not by the text of the
    // path.
    if (spelling == u"dotdot")
        destination = root_ + "/dst/../src/a.wav";
    else if (spelling == u"dot")
        destination = root_ + "/src/./a.wav";
    else if (spelling == u"hardlink")
        QCOMPARE(::link(source.c_str(), (destination = In("dst", "a.wav")).c_str()), 0);
    else if (spelling == u"symlink")
        QCOMPARE(::symlink(source.c_str(), (destination = In("dst", "a.wav")).c_str()), 0);
    // Listings taken after the links are made, so the link left in dst must survive the refused
    // copy.
    const QStringList srcBefore = Listing(src_);
    const QStringList dstBefore = Listing(dst_);
    const struct stat before = LStat(source);

    const CopyResult result = CopyFile(source, destination, mode);

    QCOMPARE(result.status, CopyStatus::SameFile);
    QVERIFY(!result);
    QVERIFY(SameState(LStat(source), before));
    QVERIFY(ReadFile(source) == data);
    QCOMPARE(Listing(src_), srcBefore);
    QCOMPARE(Listing(dst_), dstBefore);
}

void TestFileCopy::missingDestinationFolderFails_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<FailIfExists>("mode");
    QTest::addColumn<int>("error");

    QTest::newRow("no such folder, fail-if-exists")
        << QStringLiteral("dst/gone") << FailIfExists::Yes << int(ENOENT);
    QTest::newRow("no such folder, replace")
        << QStringLiteral("dst/gone") << FailIfExists::No << int(ENOENT);
    // plain.wav is a regular file used as a folder in the destination path, giving ENOTDIR.
    QTest::newRow("a file where the folder should be")
        << QStringLiteral("dst/plain.wav") << FailIfExists::No << int(ENOTDIR);
}

void TestFileCopy::missingDestinationFolderFails()
{
    QFETCH(QString, folder);
    QFETCH(FailIfExists, mode);
    QFETCH(int, error);
    QVERIFY(WriteFile(In("src", "a.wav"), Pattern(100, 15)));
    QVERIFY(WriteFile(In("dst", "plain.wav"), "plain"));

    const CopyResult result
        = CopyFile(In("src", "a.wav"), root_ + "/" + folder.toStdString() + "/a.wav", mode);

    // Both a missing folder and a file in its place give DestinationUnwritable, told apart only by
    // the errno.
    QCOMPARE(result.status, CopyStatus::DestinationUnwritable);
    QCOMPARE(result.error, error);
    QCOMPARE(Listing(dst_), Names({ "plain.wav" }));
    QVERIFY(ReadFile(In("dst", "plain.wav")) == std::string("plain"));
}

void TestFileCopy::readOnlyDestinationFolderFails_data()
{
    QTest::addColumn<FailIfExists>("mode");
    QTest::addColumn<bool>("oldFileThere");

    QTest::newRow("new name, fail-if-exists") << FailIfExists::Yes << false;
    QTest::newRow("new name, replace") << FailIfExists::No << false;
    QTest::newRow("existing file, replace") << FailIfExists::No << true;
}

void TestFileCopy::readOnlyDestinationFolderFails()
{
    if (!RequireRoot())
        QSKIP(kNeedsRoot);
    QFETCH(FailIfExists, mode);
    QFETCH(bool, oldFileThere);
    TmpfsMount mount(dst_, "size=4m");
    QVERIFY2(mount.mounted(), mount.error());
    const std::string old = Pattern(3000, 16);
    if (oldFileThere)
        QVERIFY(WriteFile(In("dst", "a.wav"), old));
    // Remounted read-only after the old file is in place, so the refusal comes from the volume
    // with EROFS; root would pass any permission check.
    QVERIFY(mount.RemountReadOnly());
    QVERIFY(WriteFile(In("src", "a.wav"), Pattern(5000, 17)));
    const QStringList before = Listing(dst_);

    const CopyResult result = CopyFile(In("src", "a.wav"), In("dst", "a.wav"), mode);

    QCOMPARE(result.status, CopyStatus::DestinationUnwritable);
    QCOMPARE(result.error, EROFS);
    // The listing is unchanged: no temporary was made and the old file stays.
    QCOMPARE(Listing(dst_), before);
    if (oldFileThere)
        QVERIFY(ReadFile(In("dst", "a.wav")) == old);
}

void TestFileCopy::fullDiskKeepsOldFileAndLeavesNoTemporary_data()
{
    QTest::addColumn<FailIfExists>("mode");
    QTest::addColumn<bool>("oldFileThere");
    QTest::addColumn<qint64>("sourceSize");

    // The tmpfs holds 1 MiB, with 300 KiB used when the old file is there: 2 MiB overruns it in
    // every mode, and 800 KiB overruns the 724 KiB left.
    QTest::newRow("new name, fail-if-exists, source twice the disk")
        << FailIfExists::Yes << false << qint64(2 * 1024 * 1024);
    QTest::newRow("new name, replace, source twice the disk")
        << FailIfExists::No << false << qint64(2 * 1024 * 1024);
    QTest::newRow("old file kept, replace, source twice the disk")
        << FailIfExists::No << true << qint64(2 * 1024 * 1024);
    QTest::newRow("old file kept, replace, source just over the space left")
        << FailIfExists::No << true << qint64(800 * 1024);
}

void TestFileCopy::fullDiskKeepsOldFileAndLeavesNoTemporary()
{
    if (!RequireRoot())
        QSKIP(kNeedsRoot);
    QFETCH(FailIfExists, mode);
    QFETCH(bool, oldFileThere);
    QFETCH(qint64, sourceSize);
    const TmpfsMount mount(dst_, "size=1m");
    QVERIFY2(mount.mounted(), mount.error());
    const std::string old = Pattern(300 * 1024, 18);
    if (oldFileThere)
        QVERIFY(WriteFile(In("dst", "a.wav"), old));
    QVERIFY(WriteFile(In("src", "a.wav"), Pattern(static_cast<std::size_t>(sourceSize), 19)));
    const QStringList before = Listing(dst_);
    // Measured before the copy; with nothing of the copy left, the free count must return to this.
    const unsigned long long freeBefore = FreeBlocks(dst_);

    const CopyResult result = CopyFile(In("src", "a.wav"), In("dst", "a.wav"), mode);

    QCOMPARE(result.status, CopyStatus::NoSpace);
    QCOMPARE(result.error, ENOSPC);
    QCOMPARE(Listing(dst_), before);
    if (oldFileThere)
        QVERIFY(ReadFile(In("dst", "a.wav")) == old);
    // An unnamed temporary still held open would hold the space while hiding from the listing.
    QCOMPARE(FreeBlocks(dst_), freeBefore);
}

void TestFileCopy::fileSizeLimitKeepsOldFileAndLeavesNoTemporary_data()
{
    QTest::addColumn<FailIfExists>("mode");
    QTest::addColumn<bool>("oldFileThere");

    QTest::newRow("new name, fail-if-exists") << FailIfExists::Yes << false;
    QTest::newRow("new name, replace") << FailIfExists::No << false;
    QTest::newRow("old file kept, replace") << FailIfExists::No << true;
}

void TestFileCopy::fileSizeLimitKeepsOldFileAndLeavesNoTemporary()
{
    QFETCH(FailIfExists, mode);
    QFETCH(bool, oldFileThere);
    const std::string old = Pattern(4000, 20);
    if (oldFileThere)
        QVERIFY(WriteFile(In("dst", "a.wav"), old));
    QVERIFY(WriteFile(In("src", "a.wav"), Pattern(3 * 1024 * 1024 + 7, 21)));
    const QStringList before = Listing(dst_);

    CopyResult result;
    {
        // The limit lasts only for the copy; the scope ends before the checks read files back. 1
        // MiB is a third of the 3 MiB source, and the source and old file were written before the
        // limit.
        const FileSizeLimit limit(1024 * 1024);
        QVERIFY(limit.ok());
        result = CopyFile(In("src", "a.wav"), In("dst", "a.wav"), mode);
    }

    QCOMPARE(result.status, CopyStatus::NoSpace);
    // A write past the file size limit fails with EFBIG, reported as NoSpace like a full disk.
    QCOMPARE(result.error, EFBIG);
    QCOMPARE(Listing(dst_), before);
    if (oldFileThere)
        QVERIFY(ReadFile(In("dst", "a.wav")) == old);
}

void TestFileCopy::missingSourceFails_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<FailIfExists>("mode");

    QTest::newRow("no such file, fail-if-exists")
        << QStringLiteral("src/gone.wav") << FailIfExists::Yes;
    QTest::newRow("no such file, replace") << QStringLiteral("src/gone.wav") << FailIfExists::No;
    QTest::newRow("no such folder") << QStringLiteral("nowhere/a.wav") << FailIfExists::Yes;
    QTest::newRow("dangling link") << QStringLiteral("src/dangling.wav") << FailIfExists::No;
    QTest::newRow("source removed before the copy")
        << QStringLiteral("src/removed.wav") << FailIfExists::No;
}

void TestFileCopy::missingSourceFails()
{
    QFETCH(QString, source);
    QFETCH(FailIfExists, mode);
    // The link points at gone.wav, which never exists, so the source path leads nowhere.
    QCOMPARE(::symlink("gone.wav", In("src", "dangling.wav").c_str()), 0);
    QVERIFY(WriteFile(In("src", "removed.wav"), "soon gone"));
    // removed.wav is written and unlinked, so its path names a file that existed a moment before.
    QCOMPARE(::unlink(In("src", "removed.wav").c_str()), 0);
    // An old destination file that every missing-source row must leave alone.
    QVERIFY(WriteFile(In("dst", "a.wav"), "old"));

    const CopyResult result
        = CopyFile(root_ + "/" + source.toStdString(), In("dst", "a.wav"), mode);

    // Every spelling, the dangling link included, gives SourceMissing with ENOENT.
    QCOMPARE(result.status, CopyStatus::SourceMissing);
    QCOMPARE(result.error, ENOENT);
    QCOMPARE(Listing(dst_), Names({ "a.wav" }));
    QVERIFY(ReadFile(In("dst", "a.wav")) == std::string("old"));
}

void TestFileCopy::sourceThatIsNoFileFailsWithoutHanging_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<FailIfExists>("mode");

    QTest::newRow("FIFO named x.wav without a writer, fail-if-exists")
        << QStringLiteral("fifo") << FailIfExists::Yes;
    QTest::newRow("FIFO named x.wav without a writer, replace")
        << QStringLiteral("fifo") << FailIfExists::No;
    QTest::newRow("Unix socket named x.wav") << QStringLiteral("socket") << FailIfExists::Yes;
    QTest::newRow("folder named x.wav") << QStringLiteral("folder") << FailIfExists::No;
}

void TestFileCopy::sourceThatIsNoFileFailsWithoutHanging()
{
    QFETCH(QString, kind);
    QFETCH(FailIfExists, mode);
    const std::string source = In("src", "x.wav");
    // Keeps the bound socket's descriptor open until the test ends.
    UniqueFd socketFd;
    if (kind == u"fifo") {
        QCOMPARE(::mkfifo(source.c_str(), 0644), 0);
    } else if (kind == u"socket") {
        socketFd = sonabel::testsupport::BindSocketFile(source);
        QVERIFY(socketFd.valid());
    } else {
        QCOMPARE(::mkdir(source.c_str(), 0755), 0);
    }

    // A FIFO without a writer would block an ordinary open for reading; the deadline turns such a
    // block into a test failure.
    const std::optional<CopyResult> result = CopyWithDeadline(source, In("dst", "x.wav"), mode);

    QVERIFY2(result.has_value(), "the copy blocked on a source that is not a regular file");
    // FIFO, socket and folder all give SourceUnreadable and leave dst empty.
    QCOMPARE(result->status, CopyStatus::SourceUnreadable);
    QCOMPARE(Listing(dst_), QStringList());
}

void TestFileCopy::sparseFileCopiedExactlyWithItsHoles_data()
{
    // Data extents as offset, length pairs, then the file's length.
    QTest::addColumn<QList<qint64>>("extents");
    QTest::addColumn<qint64>("size");

    constexpr qint64 MiB = 1024 * 1024;
    // Offsets and lengths alternate: 64 KiB of data at 0 and at 9 MiB, with a hole of 9 MiB less
    // 64 KiB between.
    QTest::newRow("hole in the middle")
        << QList<qint64> { 0, 64 * 1024, 9 * MiB, 64 * 1024 } << qint64(9 * MiB + 64 * 1024);
    QTest::newRow("hole at the start") << QList<qint64> { 8 * MiB, 4096 } << qint64(8 * MiB + 4096);
    // ftruncate extends the file from 12345 bytes of data to 16 MiB, leaving a hole at the end.
    QTest::newRow("hole at the end") << QList<qint64> { 0, 12345 } << qint64(16 * MiB);
    QTest::newRow("nothing but a hole") << QList<qint64> {} << qint64(16 * MiB);
    // The last extent ends at 5 MiB + 8, and the length 7 MiB + 1 leaves a hole after it.
    QTest::newRow("data in several places, odd length")
        << QList<qint64> { 4096, 100, 2 * MiB, 70000, 5 * MiB + 3, 5 } << qint64(7 * MiB + 1);
}

void TestFileCopy::sparseFileCopiedExactlyWithItsHoles()
{
    QFETCH(QList<qint64>, extents);
    QFETCH(qint64, size);
    const std::string source = In("src", "sparse.wav");
    {
        const UniqueFd fd(::open(source.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        QVERIFY(fd.valid());
        // i + 1 < size skips an unpaired last value; each extent is written with its index as
        // Pattern's second argument.
        for (qsizetype i = 0; i + 1 < extents.size(); i += 2)
            QVERIFY(WriteAt(fd.get(),
                Pattern(static_cast<std::size_t>(extents[i + 1]), static_cast<unsigned>(i)),
                extents[i]));
        // The length is set last, so any space past the last extent stays a hole.
        QCOMPARE(::ftruncate(fd.get(), size), 0);
    }
    const struct stat sourceStat = LStat(source);

    const CopyResult result = CopyFile(source, In("dst", "sparse.wav"), FailIfExists::Yes);

    QCOMPARE(result.status, CopyStatus::Copied);
    const struct stat copyStat = LStat(In("dst", "sparse.wav"));
    QCOMPARE(qint64(copyStat.st_size), size);
    // Holes must read back as zeros in the copy, byte for byte as in the source.
    QVERIFY(ReadFile(In("dst", "sparse.wav")) == ReadFile(source));
    // The holes stay holes: the copy takes no more room than the source, give or take a few
    // blocks of the file system's rounding.
    QVERIFY2(copyStat.st_blocks <= sourceStat.st_blocks + 128,
        qPrintable(QStringLiteral("source %1 blocks, copy %2 blocks")
                       .arg(sourceStat.st_blocks)
                       .arg(copyStat.st_blocks)));
}

void TestFileCopy::permissionBitsKept_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<FailIfExists>("copyMode");

    QTest::newRow("0644, fail-if-exists") << 0644 << FailIfExists::Yes;
    QTest::newRow("0600, replace") << 0600 << FailIfExists::No;
    QTest::newRow("0755, fail-if-exists") << 0755 << FailIfExists::Yes;
    QTest::newRow("0640, replace") << 0640 << FailIfExists::No;
    // A umask of 077 would clear group and others bits of a newly made file, so 0666 survives only
    // if the copy sets the mode itself.
    QTest::newRow("0666 despite a umask that clears group and others") << 0666 << FailIfExists::Yes;
    QTest::newRow("0444 read-only stays read-only") << 0444 << FailIfExists::No;
}

void TestFileCopy::permissionBitsKept()
{
    QFETCH(int, mode);
    QFETCH(FailIfExists, copyMode);
    const UmaskGuard umask(077);
    QVERIFY(WriteFile(In("src", "a.wav"), Pattern(1000, 22), static_cast<mode_t>(mode)));
    // In the replace rows the old file is 0600, so the copy's mode cannot have been taken from it.
    if (copyMode == FailIfExists::No)
        QVERIFY(WriteFile(In("dst", "a.wav"), "old", 0600));

    const CopyResult result = CopyFile(In("src", "a.wav"), In("dst", "a.wav"), copyMode);

    QCOMPARE(result.status, CopyStatus::Copied);
    QCOMPARE(LStat(In("dst", "a.wav")).st_mode & 07777, static_cast<mode_t>(mode));
}

void TestFileCopy::commitNeverTakesANameTakenMeanwhile_data()
{
    QTest::addColumn<QString>("taker");

    QTest::newRow("another file appears under the name") << QStringLiteral("file");
    QTest::newRow("a dangling link appears under the name") << QStringLiteral("dangling");
}

// The check before a fail-if-exists copy cannot see a file that appears while the data is
// written; the commit itself must still refuse the name.
void TestFileCopy::commitNeverTakesANameTakenMeanwhile()
{
    QFETCH(QString, taker);
    const UniqueFd dir(::open(dst_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(dir.valid());
    int error = -1;
    // Create makes the temporary in the folder the descriptor names and sets error, 0 on success.
    TempFile temp = TempFile::Create(dir.get(), error);
    QVERIFY(temp.valid());
    QCOMPARE(error, 0);
    // The temporary holds data before the name is taken, as a copy in progress would.
    QVERIFY(WriteAt(temp.fd(), "new", 0));
    if (taker == u"file")
        QVERIFY(WriteFile(In("dst", "a.wav"), "old"));
    else
        QCOMPARE(::symlink("nowhere.wav", In("dst", "a.wav").c_str()), 0);
    const struct stat before = LStat(In("dst", "a.wav"));

    // CommitNoReplace gives EEXIST for a file and a dangling link alike; the link is not followed
    // to its free target name.
    QCOMPARE(temp.CommitNoReplace("a.wav"), EEXIST);

    QVERIFY(SameState(LStat(In("dst", "a.wav")), before));
    if (taker == u"file")
        QVERIFY(ReadFile(In("dst", "a.wav")) == std::string("old"));
    QCOMPARE(Listing(dst_), Names({ "a.wav" }));
}

void TestFileCopy::failedCommitLeavesNoTemporary_data()
{
    QTest::addColumn<FailIfExists>("mode");
    QTest::addColumn<bool>("commit");
    QTest::addColumn<ReplaceWay>("way");

    // Dropping a TempFile without a commit must remove the temporary.
    QTest::newRow("dropped without a commit") << FailIfExists::No << false << ReplaceWay::Over;
    QTest::newRow("replace onto a folder fails after naming the temporary")
        << FailIfExists::No << true << ReplaceWay::Over;
    // With the old file moved aside first, the folder under the name must not be moved aside
    // either.
    QTest::newRow("replace with the old file aside first never moves a folder aside")
        << FailIfExists::No << true << ReplaceWay::OldAsideFirst;
    QTest::newRow("no-replace onto a folder fails")
        << FailIfExists::Yes << true << ReplaceWay::Over;
}

void TestFileCopy::failedCommitLeavesNoTemporary()
{
    QFETCH(FailIfExists, mode);
    QFETCH(bool, commit);
    QFETCH(ReplaceWay, way);
    QCOMPARE(::mkdir(In("dst", "a.wav").c_str(), 0755), 0);
    QVERIFY(WriteFile(In("dst", "a.wav/inner.wav"), "inner"));
    const UniqueFd dir(::open(dst_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(dir.valid());
    {
        int error = -1;
        TempFile temp = TempFile::Create(dir.get(), error);
        QVERIFY(temp.valid());
        QVERIFY(WriteAt(temp.fd(), Pattern(5000, 23), 0));
        if (commit) {
            const int result = mode == FailIfExists::Yes ? temp.CommitNoReplace("a.wav")
                                                         : temp.CommitReplace("a.wav", way);
            // Any nonzero result is accepted; what matters is that the folder kept its name.
            QVERIFY2(result != 0, "a file took the name of a folder");
        }
    }

    // Only the folder remains, holding its one file: no temporary and no aside folder.
    QCOMPARE(Listing(dst_), Names({ "a.wav" }));
    QVERIFY(S_ISDIR(LStat(In("dst", "a.wav")).st_mode));
    QCOMPARE(Listing(In("dst", "a.wav")), Names({ "inner.wav" }));
}

// gvfs's SMB client turns a rename over a name into delete-then-rename; a failure between the
// two would lose the old file. On a FUSE volume the old file is moved aside first and removed
// only once the new one has the name, so every fault leaves a whole file under the name, and
// nothing hidden beside it.
void TestFileCopy::replaceWhereRenameOverIsNotAtomic_data()
{
    QTest::addColumn<StallingVolume::RenameOver>("renameOver");
    // FailRename's count picks which rename of the name fails: 0 the first, moving the old file
    // aside; 1 the second, naming the new file.
    QTest::addColumn<int>("failRenameAfter"); // -1: no rename of the name fails
    QTest::addColumn<bool>("replaced");
    using Way = StallingVolume::RenameOver;
    QTest::newRow("atomic rename: replaced") << Way::Atomic << -1 << true;
    QTest::newRow("rename over deletes first: replaced") << Way::UnlinkFirst << -1 << true;
    // The volume removes the name and then reports failure, and the row still expects success with
    // the new file under the name.
    QTest::newRow("rename over deletes first and the connection drops between: replaced")
        << Way::UnlinkThenFail << -1 << true;
    QTest::newRow("the old file cannot be moved aside: kept, copy fails")
        << Way::UnlinkFirst << 0 << false;
    QTest::newRow("the new file cannot take the name: the old one goes back")
        << Way::UnlinkFirst << 1 << false;
}

void TestFileCopy::replaceWhereRenameOverIsNotAtomic()
{
    QFETCH(StallingVolume::RenameOver, renameOver);
    QFETCH(int, failRenameAfter);
    QFETCH(bool, replaced);
    QVERIFY(WriteFile(In("dst", "bell.wav"), Pattern(3000, 5)));
    QVERIFY(WriteFile(In("src", "bell.wav"), Pattern(7000, 9)));
    // The volume shows dst_ through its own mount point; the copy goes through it while the checks
    // read the backing folder directly.
    StallingVolume volume(dst_);
    if (!volume.Mounted())
        QSKIP(volume.UnavailableReason().c_str());
    volume.SetRenameOver(renameOver);
    if (failRenameAfter >= 0)
        volume.FailRename("/bell.wav", failRenameAfter);

    const CopyResult result
        = CopyFile(In("src", "bell.wav"), volume.MountPoint() + "/bell.wav", FailIfExists::No);

    QCOMPARE(result.status, replaced ? CopyStatus::Copied : CopyStatus::Failed);
    // A failed replace reports EIO, and the name still holds the old 3000 bytes.
    QCOMPARE(result.error, replaced ? 0 : EIO);
    QVERIFY2(ReadFile(In("dst", "bell.wav")) == (replaced ? Pattern(7000, 9) : Pattern(3000, 5)),
        "the name holds neither the new file nor the old one whole");
    // Unmounted before the listing, so the backing folder is checked with nothing of the volume
    // between.
    volume.Unmount();
    QCOMPARE(Listing(dst_), Names({ "bell.wav" }));
}

// The program killed at any step of a replace on a FUSE volume (where the old file is moved
// aside first, and the volume deletes the name before a rename over it, as gvfs does) loses no
// file, and the next look at the folder, the listing, leaves the name holding a whole file,
// old or new, and nothing beside it.
void TestFileCopy::replaceKilledAtAnyStepLosesNoFile_data()
{
    QTest::addColumn<ReplaceStep>("step");
    QTest::addColumn<bool>("newWins"); // the new file had the name when the copy was killed
    QTest::addColumn<bool>("leftBehind"); // the kill left something beside the name
    QTest::addColumn<std::string>("name");
    QTest::newRow("temporary named, nothing written")
        << ReplaceStep::TempNamed << false << true << std::string("bell.wav");
    QTest::newRow("new file whole in the temporary")
        << ReplaceStep::TempSynced << false << true << std::string("bell.wav");
    QTest::newRow("aside folder made")
        << ReplaceStep::AsideMade << false << true << std::string("bell.wav");
    QTest::newRow("temporary closed")
        << ReplaceStep::TempClosed << false << true << std::string("bell.wav");
    // The kill falls while the old file is aside and the name is missing; leftBehind is true
    // because the aside folder remains.
    QTest::newRow("old file aside, the name missing")
        << ReplaceStep::OldAside << false << true << std::string("bell.wav");
    QTest::newRow("new file named, old still aside")
        << ReplaceStep::NewNamed << true << true << std::string("bell.wav");
    QTest::newRow("old file removed, aside folder left")
        << ReplaceStep::OldRemoved << true << true << std::string("bell.wav");
    // The aside folder's name does not grow with the file's: a name near NAME_MAX that is not
    // UTF-8 goes aside and back whole.
    QTest::newRow("old file aside, a long name that is not UTF-8")
        << ReplaceStep::OldAside << false << true << (std::string(245, 'x') + "\x82\xa0.wav");
    // Only a kill after the aside folder is removed leaves nothing beside the name.
    QTest::newRow("everything done")
        << ReplaceStep::AsideRemoved << true << false << std::string("bell.wav");
}

void TestFileCopy::replaceKilledAtAnyStepLosesNoFile()
{
    QFETCH(ReplaceStep, step);
    QFETCH(bool, newWins);
    QFETCH(bool, leftBehind);
    QFETCH(std::string, name);
    const std::string oldData = Pattern(3000, 5);
    const std::string newData = Pattern(70'000, 9);
    QVERIFY(WriteFile(In("dst", name), oldData));
    QVERIFY(WriteFile(In("dst", "other.wav"), "other"));
    QVERIFY(WriteFile(In("src", name), newData));
    StallingVolume volume(dst_);
    if (!volume.Mounted())
        QSKIP(volume.UnavailableReason().c_str());
    volume.SetRenameOver(StallingVolume::RenameOver::UnlinkFirst);

    // The helper runs the replace and must die by SIGKILL at the given step, so none of its own
    // clean-up runs; 60 seconds allow for the FUSE volume.
    const auto killed = sonabel::testsupport::RunCapturingOutput(
        { SONABEL_FILE_OP_HELPER, "replace-killed-at", std::to_string(static_cast<int>(step)),
            In("src", name), volume.MountPoint() + "/" + name },
        std::chrono::milliseconds(60'000));
    QVERIFY(killed.has_value());
    QVERIFY2(WIFSIGNALED(killed->status) && WTERMSIG(killed->status) == SIGKILL,
        ("the copy was not killed at its step: " + killed->output).c_str());

    // Nothing lost: the new file under the name, or the old one whole under it or aside.
    const QStringList killedState = Listing(dst_);
    // dst_ holds the name and other.wav; any third entry means a temporary or aside folder
    // outlived the kill.
    QCOMPARE(killedState.size() > 2, leftBehind);
    if (newWins) {
        QVERIFY(ReadFile(In("dst", name)) == newData);
    } else {
        bool oldKept = ReadFile(In("dst", name)) == oldData;
        // The old file may sit inside any entry that is a folder holding the same name; for
        // entries that are not folders the read fails and counts as not found.
        for (const QString& entry : killedState)
            oldKept = oldKept || ReadFile(In("dst", entry.toStdString() + "/" + name)) == oldData;
        QVERIFY2(oldKept,
            qPrintable(QStringLiteral("the old file is nowhere whole: ") + killedState.join(u' ')));
    }

    // The next look at the folder, as the window's lists read it.
    const std::vector<std::string> listed
        = sonabel::files::ReadMatchingFiles(volume.MountPoint(), sonabel::core::FileMask("*.wav"));
    std::vector<std::string> expected { name, "other.wav" };
    // Sorted with the program's own name order, as the listing returns names.
    sonabel::core::SortNames(expected);
    QCOMPARE(listed, expected);
    QVERIFY2(ReadFile(In("dst", name)) == (newWins ? newData : oldData),
        "the name holds neither the file it should nor that file whole");
    volume.Unmount();
    // After the unmount the backing folder holds exactly the two names and nothing hidden.
    QCOMPARE(Listing(dst_), Names({ name, "other.wav" }));
    QVERIFY(ReadFile(In("dst", "other.wav")) == std::string("other"));
}

namespace {

// A fixed token, so the tests can build exactly the names a copy would use.
constexpr char kHex[] = "0123456789abcdef";

std::string Temp()
{
    return sonabel::files::CopyTempName(kHex);
}

// The size is the new file's length: Aside(7) in the rows below matches the seven bytes of
// "newfile".
std::string Aside(off_t size)
{
    return sonabel::files::OldAsideFolderName(kHex, size);
}

// A folder's tree as "path=content" for files and "path/" for folders, sorted, hidden names
// included, for comparing whole states.
void Snapshot(const std::string& root, const std::string& relative, QStringList& out)
{
    DIR* dir = ::opendir((root + relative).c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string path = relative + "/" + name;
        // Drops the leading slash, so paths are shown relative to root.
        const QString shown = QString::fromLatin1(path.data() + 1, qsizetype(path.size() - 1));
        // LStat does not follow links, so a link to a folder is shown as an entry and not walked
        // into.
        if (S_ISDIR(LStat(root + path).st_mode)) {
            out << shown + u'/';
            Snapshot(root, path, out);
        } else {
            // A file that cannot be read shows as "?".
            out << shown + u'=' + QString::fromStdString(ReadFile(root + path).value_or("?"));
        }
    }
}

QStringList Snapshot(const std::string& root)
{
    QStringList out;
    Snapshot(root, "", out);
    out.sort();
    return out;
}

// Makes "path=content" files and "path/" folders, parents first.
bool Make(const std::string& root, const std::vector<std::string>& entries)
{
    for (const std::string& entry : entries) {
        // A trailing slash marks a folder; listing parents first lets each mkdir find its parent.
        if (entry.back() == '/') {
            if (::mkdir((root + "/" + entry).c_str(), 0755) != 0)
                return false;
            continue;
        }
        // Everything after the first '=' is the file's content.
        const auto equals = entry.find('=');
        if (!WriteFile(root + "/" + entry.substr(0, equals), entry.substr(equals + 1)))
            return false;
    }
    return true;
}

} // namespace

// The rules of the look at a folder for what gone copies left: an old file goes back under a
// missing name; it is removed only when the temporary is gone and the name holds a file of the
// new file's length; a copy that still holds its lock, a folder that holds more than the old
// file, and names not exactly in our form are left alone.
void TestFileCopy::lookAtFolderPutsRightOnlyWhatIsSurelyAGoneCopys_data()
{
    using Entries = std::vector<std::string>;
    QTest::addColumn<Entries>("before");
    QTest::addColumn<bool>("lockTemp"); // a live copy holds the temporary
    QTest::addColumn<Entries>("after"); // empty: as before
    QTest::addColumn<Entries>("listed");

    const std::string longName = std::string(240, 'x') + "\xff\xfe.wav"; // 246 bytes, not UTF-8
    // The temporary and the aside folder names every row below builds from.
    const std::string t = Temp();
    const std::string a = Aside(7);
    // The temporary is gone-copy debris and is removed once the old file is back under its name.
    QTest::newRow("the old file goes back under its missing name; the temporary goes")
        << Entries { a + "/", a + "/bell.wav=old", t + "=newfile" } << false
        << Entries { "bell.wav=old" } << Entries { "bell.wav" };
    QTest::newRow("the old file goes back though the temporary has gone") << Entries { a + "/",
        a + "/bell.wav=old" } << false << Entries { "bell.wav=old" } << Entries { "bell.wav" };
    QTest::newRow("a long name that is not UTF-8 goes back byte for byte")
        << Entries { a + "/", a + "/" + longName + "=old" } << false
        << Entries { longName + "=old" } << Entries { longName };
    // The name holds seven bytes, the length the aside folder records, so the old file is no
    // longer needed.
    QTest::newRow("the old file goes once the name holds the new one")
        << Entries { a + "/", a + "/bell.wav=old", "bell.wav=newfile" } << false
        << Entries { "bell.wav=newfile" } << Entries { "bell.wav" };
    QTest::newRow("an emptied aside folder and the gone copy's temporary go")
        << Entries { a + "/", t + "=newfile", "bell.wav=old" } << false
        << Entries { "bell.wav=old" } << Entries { "bell.wav" };
    QTest::newRow("a gone copy's temporary alone goes")
        << Entries { t + "=part", "bell.wav=old" } << false << Entries { "bell.wav=old" }
        << Entries { "bell.wav" };
    // "another file" is 12 bytes, not 7, so the name's file is not taken as the new one and
    // nothing is removed.
    QTest::newRow("a name holding a file of another length: both kept")
        << Entries { a + "/", a + "/bell.wav=old", "bell.wav=another file" } << false << Entries {}
        << Entries { "bell.wav" };
    // A temporary still present means the copy may not be finished, so nothing is removed or
    // moved.
    QTest::newRow("a file under the name while the temporary is still there: all kept")
        << Entries { a + "/", a + "/bell.wav=old", "bell.wav=newfile", t + "=newfile" } << false
        << Entries {} << Entries { "bell.wav" };
    // With the lock held the copy counts as live; the old file, sitting aside, is not listed.
    QTest::newRow("a live copy's aside folder: kept") << Entries { a + "/", a + "/bell.wav=old",
        t + "=newfile" } << true << Entries {} << Entries {};
    QTest::newRow("a live copy's temporary: kept")
        << Entries { t + "=part", "bell.wav=old" } << true << Entries {} << Entries { "bell.wav" };
    QTest::newRow("an aside folder with more than the old file: kept") << Entries { a + "/",
        a + "/bell.wav=old", a + "/x.wav=x" } << false << Entries {} << Entries {};
    // A regular file under an aside folder's name is no aside folder and is left alone.
    QTest::newRow("a file named like an aside folder: kept")
        << Entries { a + "=mine" } << false << Entries {} << Entries {};
    // Upper-case digits, a short token, another size field, a suffix after .tmp and another prefix
    // each differ from the form Temp and Aside produce, so none is touched.
    QTest::newRow("names not exactly in our form: kept") << Entries {
        ".sonabel-copy-0123456789ABCDEF.tmp=x", ".sonabel-copy-0123.tmp=x",
        ".sonabel-copy-0123456789abcdef.07.old/", ".sonabel-copy-0123456789abcdef.07.old/b.wav=old",
        ".sonabel-copy-0123456789abcdef.tmp.bak=x", ".sonabel-old-0123456789abcdef.tmp=x"
    } << false << Entries {} << Entries {};
}

void TestFileCopy::lookAtFolderPutsRightOnlyWhatIsSurelyAGoneCopys()
{
    using Entries = std::vector<std::string>;
    QFETCH(Entries, before);
    QFETCH(bool, lockTemp);
    QFETCH(Entries, after);
    QFETCH(Entries, listed);
    QVERIFY(Make(dst_, before));
    const QStringList beforeState = Snapshot(dst_);
    UniqueFd held;
    if (lockTemp) {
        // Opens the temporary the row made and holds an exclusive flock on it until the test ends,
        // as a live copy would.
        held = UniqueFd(::open((dst_ + "/" + Temp()).c_str(), O_RDONLY | O_CLOEXEC));
        QVERIFY(held.valid());
        QCOMPARE(::flock(held.get(), LOCK_EX), 0);
    }

    // Reading the matching names is what runs the putting right, and gives the names compared
    // below.
    const std::vector<std::string> names
        = sonabel::files::ReadMatchingFiles(dst_, sonabel::core::FileMask("*.wav"));

    QCOMPARE(names, listed);
    // An empty after column means the folder must be exactly as it was.
    if (after.empty()) {
        QCOMPARE(Snapshot(dst_), beforeState);
    } else {
        // The expected tree is built outside dst_ and compared through Snapshot, so both sides go
        // through the same formatting.
        const std::string expected = root_ + "/expected";
        QCOMPARE(::mkdir(expected.c_str(), 0755), 0);
        QVERIFY(Make(expected, after));
        QCOMPARE(Snapshot(dst_), Snapshot(expected));
    }
}

QTEST_GUILESS_MAIN(TestFileCopy)
#include "tst_filecopy.moc"
