/*
 * Tests DeleteFileIn, which removes one bare name from a given folder and reports a DeleteStatus.
 * init builds a fresh temporary root holding an empty browse folder, which is the folder deleted
 * from, and an elsewhere folder used as a decoy; cleanup removes it all. Each slot lays out
 * entries, makes one call, then checks both the status and what is left on disk, often a neighbour
 * that must survive. Rows that need another user run the call in a child as nobody and compare its
 * exit status to the enum value. Slots that need root skip without it.
 */
#include "platform/files/FileDelete.h"
#include "platform/files/UniqueFd.h"
#include "tests/platform/files/AsNobody.h"
#include "tests/support/FileIo.h"
#include "tests/support/Nobody.h"
#include "tests/support/PermissionTable.h"
#include "tests/support/SocketFile.h"
#include "tests/support/TmpfsMount.h"

#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using sonabel::files::DeleteFileIn;
using sonabel::files::DeleteStatus;
using sonabel::files::UniqueFd;
using sonabel::testsupport::ReadFile;
using sonabel::testsupport::WriteFile;

Q_DECLARE_METATYPE(DeleteStatus)

namespace {

// lstat does not follow links, so a dangling symlink counts as existing and a link is never judged
// by its target.
bool Exists(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

// Returns the entry's own type bits, never its target's, or 0 when lstat fails, so 0 stands for a
// missing entry; a regular file gives S_IFREG and a symlink gives S_IFLNK.
mode_t TypeOf(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Moves the current directory for one test and back, however the test ends.
class CurrentDirectoryGuard {
public:
    // O_PATH is enough for fchdir and needs no read permission on the directory; if open fails the
    // guard holds no descriptor and restores nothing.
    CurrentDirectoryGuard()
        : old_(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC))
    { }
    ~CurrentDirectoryGuard()
    {
        // fchdir's result is dropped because a destructor has no way to report it.
        if (old_)
            (void)::fchdir(old_.get());
    }
    // Non-copyable, so exactly one guard owns the saved directory and restores it once.
    CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
    CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

private:
    UniqueFd old_;
};

} // namespace

class TestFileDelete : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void deletesWritableFile_data();
    void deletesWritableFile();
    void refusesReadOnlyFileEvenForRoot_data();
    void refusesReadOnlyFileEvenForRoot();
    void ordinaryUserDeletesOnlyWhatItMayWrite_data();
    void ordinaryUserDeletesOnlyWhatItMayWrite();
    void neverRemovesFolderOrSpecialFile_data();
    void neverRemovesFolderOrSpecialFile();
    void reportsMissingFile_data();
    void reportsMissingFile();
    void removesLinkAsLink_data();
    void removesLinkAsLink();
    void resolvesNameInGivenFolderNotCurrentDirectory_data();
    void resolvesNameInGivenFolderNotCurrentDirectory();
    void refusesNameThatIsNotBare_data();
    void refusesNameThatIsNotBare();
    void failsOnReadOnlyVolume();

private:
    // Appends the name unchecked, so a name with slashes such as sub/a.wav reaches below the
    // folder.
    std::string At(const std::string& name) const { return folder_ + "/" + name; }

    // Replaced in each init, so every test starts from an empty tree; root_, folder_ and
    // elsewhere_ are derived from its path.
    std::unique_ptr<QTemporaryDir> tempDir_;
    std::string root_;
    std::string folder_;
    std::string elsewhere_;
};

void TestFileDelete::init()
{
    tempDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tempDir_->isValid());
    root_ = tempDir_->path().toStdString();
    folder_ = root_ + "/browse";
    elsewhere_ = root_ + "/elsewhere";
    // Both folders are created 0755 so the test's own user can write in them; the permission slot
    // widens them itself.
    QCOMPARE(::mkdir(folder_.c_str(), 0755), 0);
    QCOMPARE(::mkdir(elsewhere_.c_str(), 0755), 0);
}

void TestFileDelete::cleanup()
{
    // Errors are swallowed so cleanup never fails a test, and the tree is cleared before the
    // QTemporaryDir that owns it is dropped.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    tempDir_.reset();
}

void TestFileDelete::deletesWritableFile_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("mode");

    QTest::newRow("ordinary file (0644)") << QByteArray("kick.wav") << 0644;
    QTest::newRow("writable but not readable (0200)") << QByteArray("kick.wav") << 0200;
    // With the read-only rows below, these rows expect a file to count as read-only only when it
    // has no write bit for anybody: 0002 gives its owner no write bit, yet the file is deleted.
    QTest::newRow("writable by others only (0002) is not read-only")
        << QByteArray("kick.wav") << 0002;
    // The bytes pass through std::string untouched, so the call must take the name as raw bytes.
    QTest::newRow("CP932 name that is not UTF-8") << QByteArray("\x95\x5C.wav") << 0644;
    QTest::newRow("hidden name") << QByteArray(".hidden.wav") << 0644;
    QTest::newRow("name with square brackets") << QByteArray("[a]b.wav") << 0644;
}

void TestFileDelete::deletesWritableFile()
{
    QFETCH(QByteArray, name);
    QFETCH(int, mode);
    const std::string bare = name.toStdString();
    QVERIFY(WriteFile(At(bare), "data", static_cast<mode_t>(mode)));
    // The neighbour shows that the call removes just the named entry.
    QVERIFY(WriteFile(At("neighbour.wav"), "stays"));

    QCOMPARE(DeleteFileIn(folder_, bare), DeleteStatus::Deleted);

    QVERIFY(!Exists(At(bare)));
    QCOMPARE(ReadFile(At("neighbour.wav")), std::optional<std::string>("stays"));
}

void TestFileDelete::refusesReadOnlyFileEvenForRoot_data()
{
    QTest::addColumn<int>("mode");

    QTest::newRow("read-only for everybody (0444)") << 0444;
    QTest::newRow("readable by its owner only (0400)") << 0400;
    QTest::newRow("no permission bits at all (0000)") << 0000;
    QTest::newRow("read-only and executable (0555)") << 0555;
}

void TestFileDelete::refusesReadOnlyFileEvenForRoot()
{
    QFETCH(int, mode);
    QVERIFY(WriteFile(At("a.wav"), "keep me", static_cast<mode_t>(mode)));

    // Expected whoever runs the test, root included, even though browse is writable and a plain
    // unlink would succeed.
    QCOMPARE(DeleteFileIn(folder_, "a.wav"), DeleteStatus::ReadOnly);

    QCOMPARE(TypeOf(At("a.wav")), mode_t(S_IFREG));
    struct stat st { };
    QCOMPARE(::lstat(At("a.wav").c_str(), &st), 0);
    // "keep me" is 7 bytes, so the size proves the file was left whole even when it cannot be
    // read.
    QCOMPARE(qint64(st.st_size), qint64(7));
    // Without root a file with no bits cannot be read back; its size then speaks for it.
    if (::access(At("a.wav").c_str(), R_OK) == 0)
        QCOMPARE(ReadFile(At("a.wav")), std::optional<std::string>("keep me"));
}

void TestFileDelete::ordinaryUserDeletesOnlyWhatItMayWrite_data()
{
    // Adds ownFile, ourGroup and mode columns plus an expected-outcome column under the given
    // name, the four fetched below.
    sonabel::testsupport::AddOrdinaryUserWriteRows("mode", "deleted");
}

// The folder is open to everybody, so Linux would let the user unlink any of these files; the
// program removes only those the user could write.
void TestFileDelete::ordinaryUserDeletesOnlyWhatItMayWrite()
{
    QFETCH(bool, ownFile);
    QFETCH(bool, ourGroup);
    QFETCH(int, mode);
    QFETCH(bool, deleted);
    const std::optional<sonabel::testsupport::Account> nobody = sonabel::testsupport::Nobody();
    // Nobody gives no account when the test cannot hand files to another user, so the slot skips
    // rather than fails.
    if (!nobody)
        QSKIP("needs root to hand files to another user and to run as nobody");
    // The temporary root is opened for traversal so the child running as nobody can reach browse
    // at all.
    QCOMPARE(::chmod(root_.c_str(), 0755), 0);
    // With browse writable by all, directory permissions never refuse the unlink; only the
    // program's own check on the file can.
    QCOMPARE(::chmod(folder_.c_str(), 0777), 0);
    QVERIFY(WriteFile(At("a.wav"), "keep me"));
    QVERIFY(WriteFile(At("neighbour.wav"), "stays"));
    // Owner and group each go to nobody or to root, and with the mode they choose which class of
    // bits applies to nobody: for example ownFile false, ourGroup true and mode 0640 leave nobody
    // with group read only.
    QCOMPARE(
        ::chown(At("a.wav").c_str(), ownFile ? nobody->uid : 0, ourGroup ? nobody->gid : 0), 0);
    QCOMPARE(::chmod(At("a.wav").c_str(), static_cast<mode_t>(mode)), 0);

    // The child's exit status is compared with the integer value of a DeleteStatus, so the helper
    // reports the call's result as its exit code.
    const int status = sonabel::test::RunFileOpAsNobody(
        { QStringLiteral("delete"), QString::fromStdString(folder_), QStringLiteral("a.wav") });

    QCOMPARE(status, static_cast<int>(deleted ? DeleteStatus::Deleted : DeleteStatus::ReadOnly));
    QCOMPARE(Exists(At("a.wav")), !deleted);
    if (!deleted)
        QCOMPARE(ReadFile(At("a.wav")), std::optional<std::string>("keep me"));
    QCOMPARE(ReadFile(At("neighbour.wav")), std::optional<std::string>("stays"));
}

void TestFileDelete::neverRemovesFolderOrSpecialFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("empty folder") << QStringLiteral("folder") << QByteArray("sub.wav");
    QTest::newRow("folder holding a file") << QStringLiteral("full") << QByteArray("sub.wav");
    // Kind none creates nothing; . and .. name the folder itself and its parent, both directories.
    QTest::newRow("the folder itself (.)") << QStringLiteral("none") << QByteArray(".");
    QTest::newRow("the parent folder (..)") << QStringLiteral("none") << QByteArray("..");
    QTest::newRow("FIFO named x.wav") << QStringLiteral("fifo") << QByteArray("x.wav");
    QTest::newRow("Unix socket named x.wav") << QStringLiteral("socket") << QByteArray("x.wav");
}

void TestFileDelete::neverRemovesFolderOrSpecialFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, name);
    const std::string bare = name.toStdString();
    // Kept for the whole test so the bound socket stays open until the slot returns.
    UniqueFd socketFd;
    if (kind == u"folder" || kind == u"full")
        QCOMPARE(::mkdir(At(bare).c_str(), 0755), 0);
    if (kind == u"full")
        QVERIFY(WriteFile(At(bare + "/inner.wav"), "inner"));
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(At(bare).c_str(), 0644), 0);
    if (kind == u"socket") {
        socketFd = sonabel::testsupport::BindSocketFile(At(bare));
        QVERIFY(socketFd.valid());
    }
    const mode_t typeBefore = TypeOf(At(bare));

    QCOMPARE(DeleteFileIn(folder_, bare), DeleteStatus::NotAFile);

    QCOMPARE(TypeOf(At(bare)), typeBefore);
    // Guards against a setup that made nothing, where both types would be 0 and the comparison
    // above would pass vacuously.
    QVERIFY(typeBefore != 0);
    if (kind == u"full")
        QCOMPARE(ReadFile(At(bare + "/inner.wav")), std::optional<std::string>("inner"));
}

void TestFileDelete::reportsMissingFile_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("no such name") << QStringLiteral("browse") << QByteArray("gone.wav");
    QTest::newRow("no such folder") << QStringLiteral("nowhere") << QByteArray("a.wav");
    // other.wav is written into browse by the test, so this path names a regular file used as a
    // folder.
    QTest::newRow("folder is a file") << QStringLiteral("browse/other.wav") << QByteArray("a.wav");
    QTest::newRow("empty name") << QStringLiteral("browse") << QByteArray("");
    // Expects the lookup to match bytes exactly: OTHER.WAV does not find other.wav.
    QTest::newRow("name differs in letter case only")
        << QStringLiteral("browse") << QByteArray("OTHER.WAV");
}

void TestFileDelete::reportsMissingFile()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, name);
    QVERIFY(WriteFile(At("other.wav"), "other"));

    // Built from root_ so that the folder column can name a folder that is missing or is a file.
    QCOMPARE(DeleteFileIn(root_ + "/" + folder.toStdString(), name.toStdString()),
        DeleteStatus::Missing);

    QCOMPARE(ReadFile(At("other.wav")), std::optional<std::string>("other"));
}

void TestFileDelete::removesLinkAsLink_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("targetMode");

    QTest::newRow("link to a writable file") << QStringLiteral("target.wav") << 0644;
    // Still Deleted: the read-only check is expected to look at the link, not at the file it
    // points to.
    QTest::newRow("link to a read-only file") << QStringLiteral("target.wav") << 0444;
    QTest::newRow("link to a folder") << QStringLiteral("targetdir") << 0755;
    // gone.wav is never made, so the link dangles, targetMode goes unused, and TypeOf of the
    // target is 0 before and after.
    QTest::newRow("dangling link") << QStringLiteral("gone.wav") << 0;
}

void TestFileDelete::removesLinkAsLink()
{
    QFETCH(QString, target);
    QFETCH(int, targetMode);
    const std::string targetName = target.toStdString();
    if (targetName == "target.wav")
        QVERIFY(WriteFile(At(targetName), "target", static_cast<mode_t>(targetMode)));
    if (targetName == "targetdir")
        QCOMPARE(::mkdir(At(targetName).c_str(), static_cast<mode_t>(targetMode)), 0);
    // The target is relative, so it resolves inside browse beside the link.
    QCOMPARE(::symlink(targetName.c_str(), At("link.wav").c_str()), 0);
    const mode_t targetType = TypeOf(At(targetName));

    QCOMPARE(DeleteFileIn(folder_, "link.wav"), DeleteStatus::Deleted);

    QVERIFY(!Exists(At("link.wav")));
    QCOMPARE(TypeOf(At(targetName)), targetType);
    if (targetName == "target.wav")
        QCOMPARE(ReadFile(At(targetName)), std::optional<std::string>("target"));
}

void TestFileDelete::resolvesNameInGivenFolderNotCurrentDirectory_data()
{
    QTest::addColumn<bool>("relativeFolder");

    QTest::newRow("absolute folder, current directory holds the same name") << false;
    QTest::newRow("folder given relative to the current directory") << true;
}

void TestFileDelete::resolvesNameInGivenFolderNotCurrentDirectory()
{
    QFETCH(bool, relativeFolder);
    QVERIFY(WriteFile(At("a.wav"), "in the browse folder"));
    QVERIFY(WriteFile(elsewhere_ + "/a.wav", "in the current directory"));
    // Made before chdir, so the old directory is restored even when a failing QCOMPARE returns
    // early.
    const CurrentDirectoryGuard guard;
    QCOMPARE(::chdir(elsewhere_.c_str()), 0);

    // From elsewhere, ../browse resolves to browse; in both rows the a.wav in the current
    // directory must survive.
    QCOMPARE(DeleteFileIn(relativeFolder ? std::string("../browse") : folder_, "a.wav"),
        DeleteStatus::Deleted);

    QVERIFY(!Exists(At("a.wav")));
    QCOMPARE(
        ReadFile(elsewhere_ + "/a.wav"), std::optional<std::string>("in the current directory"));
}

void TestFileDelete::refusesNameThatIsNotBare_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("victim");

    QTest::newRow("name reaching into a subfolder")
        << QByteArray("sub/a.wav") << QStringLiteral("browse/sub/a.wav");
    QTest::newRow("name reaching into the parent folder")
        << QByteArray("../elsewhere/a.wav") << QStringLiteral("elsewhere/a.wav");
    // ABSOLUTE is a marker replaced further down, since the temporary root's path is known only at
    // run time.
    QTest::newRow("absolute path as the name")
        << QByteArray("ABSOLUTE") << QStringLiteral("elsewhere/a.wav");
}

void TestFileDelete::refusesNameThatIsNotBare()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, victim);
    QCOMPARE(::mkdir(At("sub").c_str(), 0755), 0);
    QVERIFY(WriteFile(At("sub/a.wav"), "sub"));
    QVERIFY(WriteFile(elsewhere_ + "/a.wav", "elsewhere"));
    const std::string bare = name == "ABSOLUTE" ? elsewhere_ + "/a.wav" : name.toStdString();

    // Every name that is not bare gives Failed, and the file it would reach stays.
    QCOMPARE(DeleteFileIn(folder_, bare), DeleteStatus::Failed);

    QVERIFY(Exists(root_ + "/" + victim.toStdString()));
}

void TestFileDelete::failsOnReadOnlyVolume()
{
    if (::geteuid() != 0)
        QSKIP("mounting a tmpfs needs root; run the tests as root (CI does)");
    // Written to the real browse folder; the tmpfs mounted over browse then hides it.
    QVERIFY(WriteFile(At("before-mount.wav"), "hidden under the mount"));
    sonabel::testsupport::TmpfsMount mount(folder_, "size=1m");
    QVERIFY2(mount.mounted(), mount.error());
    // Written on the tmpfs while it is still writable.
    QVERIFY(WriteFile(At("a.wav"), "on a volume that turns read-only"));
    QVERIFY(mount.RemountReadOnly());

    // a.wav's mode lets it be written, so the refusal comes from the volume and shows as Failed,
    // not ReadOnly.
    QCOMPARE(DeleteFileIn(folder_, "a.wav"), DeleteStatus::Failed);

    QCOMPARE(ReadFile(At("a.wav")), std::optional<std::string>("on a volume that turns read-only"));
}

QTEST_GUILESS_MAIN(TestFileDelete)
#include "tst_filedelete.moc"
