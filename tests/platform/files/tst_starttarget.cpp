/*
 * Builds one real folder tree in a temporary directory, with files, links, a FIFO, non-UTF-8 names
 * and folders with narrowed permissions, then feeds paths under it to ResolveStartTarget. Each
 * result is checked for its failure kind and errno and, when usable, for the folder and name it
 * resolved to. Rows that depend on permissions run in a child process that drops to an
 * unprivileged user and packs the result into its exit status. cleanupTestCase gives the narrowed
 * folders their permissions back before it removes the tree.
 */
#include "platform/files/StartTarget.h"
#include "tests/support/Bytes.h"
#include "tests/support/FileIo.h"
#include "tests/support/Nobody.h"
#include "tests/support/TempFolder.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

using sonabel::core::StartFailure;
using sonabel::files::ResolveStartTarget;
using sonabel::files::StartTarget;
using sonabel::testsupport::Bytes;
using sonabel::testsupport::ToBytes;

// Lets StartFailure be a QTest data column and a QFETCH target in both data-driven tests.
Q_DECLARE_METATYPE(StartFailure)

namespace {

// Returns WriteFile's success so each fixture step can sit inside QVERIFY; the mode lets one
// fixture be created unreadable (0000).
bool MakeFile(const std::string& path, mode_t mode = 0644)
{
    return sonabel::testsupport::WriteFile(path, "RIFF", mode);
}

} // namespace

// Where a path given at start-up takes the window, checked on a real folder tree; nothing in
// it may block, and a path that cannot be used says why.
class TestStartTarget : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::string root_; // links resolved, as the current directory would name it

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // Expected folders are built from root_ and compared byte for byte with what
        // ResolveStartTarget resolves, so a root that still held a link would make every usable
        // row mismatch.
        root_ = sonabel::testsupport::RealPath(dir_.path().toLocal8Bit().toStdString());
        QVERIFY(!root_.empty());
        // Opens the root to group and others so the unprivileged child in refusedByPermissions can
        // reach the fixtures under it.
        QCOMPARE(::chmod(root_.c_str(), 0755), 0);
        const std::string sounds = root_ + "/Sounds";
        QCOMPARE(::mkdir(sounds.c_str(), 0755), 0);
        QVERIFY(MakeFile(sounds + "/kick.wav"));
        QVERIFY(MakeFile(sounds + "/notes.txt"));
        QVERIFY(MakeFile(sounds + "/.hidden.wav"));
        // A FIFO with no writer would block a plain open for reading; the row for it checks that
        // resolution refuses it instead.
        QCOMPARE(::mkfifo((sounds + "/fifo.wav").c_str(), 0644), 0);
        // The link targets are relative: link.wav reaches kick.wav, dangling.wav names a file that
        // is never made (ENOENT), and loop.wav names itself (ELOOP).
        QCOMPARE(::symlink("kick.wav", (sounds + "/link.wav").c_str()), 0);
        QCOMPARE(::symlink("gone.wav", (sounds + "/dangling.wav").c_str()), 0);
        QCOMPARE(::symlink("loop.wav", (sounds + "/loop.wav").c_str()), 0);
        QCOMPARE(::symlink("Sounds", (root_ + "/link-to-sounds").c_str()), 0);
        // Raw bytes that are not valid UTF-8, passed through std::string to POSIX calls so they
        // reach the file system unchanged.
        QCOMPARE(::mkdir((root_ + "/\x95\x5C").c_str(), 0755), 0);
        QVERIFY(MakeFile(root_ + "/\x95\x5C/\x83\x68\xFF.wav"));
        // For the rows run as an unprivileged user.
        QCOMPARE(::mkdir((root_ + "/open").c_str(), 0755), 0);
        QVERIFY(MakeFile(root_ + "/open/readable.wav", 0644));
        // Mode 0000: only root could still read it, which is why its row runs as an unprivileged
        // user.
        QVERIFY(MakeFile(root_ + "/open/unreadable.wav", 0000));
        QCOMPARE(::mkdir((root_ + "/unlistable").c_str(), 0755), 0);
        QVERIFY(MakeFile(root_ + "/unlistable/a.wav", 0644));
        // 0311 leaves group and others search but no read, so the child can enter the folder but
        // not list it; both rows under it expect EACCES.
        QCOMPARE(::chmod((root_ + "/unlistable").c_str(), 0311), 0);
        QCOMPARE(::mkdir((root_ + "/unenterable").c_str(), 0755), 0);
        // 0644 has no search bit, so nobody but root can enter this folder.
        QCOMPARE(::chmod((root_ + "/unenterable").c_str(), 0644), 0);
    }

    // QTemporaryDir cannot remove names that are not UTF-8: Qt never sees them.
    void cleanupTestCase()
    {
        ::chmod((root_ + "/unlistable").c_str(), 0755);
        ::chmod((root_ + "/unenterable").c_str(), 0755);
        // The chmods above come first so RemoveTree can descend into the two narrowed folders.
        const std::error_code error = sonabel::testsupport::RemoveTree(root_);
        QVERIFY2(!error, error.message().c_str());
    }

    void resolves_data()
    {
        QTest::addColumn<QByteArray>("path"); // under the fixture root, unless absolute
        QTest::addColumn<StartFailure>("failure");
        // The errno expected; 0 in every row whose failure is not System.
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("folder"); // under the fixture root
        // Empty when the path names a folder rather than a file.
        QTest::addColumn<QByteArray>("name");

        const auto ok = StartFailure::None;
        const auto system = StartFailure::System;
        QTest::newRow("a folder") << QByteArray("Sounds") << ok << 0 << QByteArray("Sounds")
                                  << QByteArray();
        QTest::newRow("a folder with a trailing slash")
            << QByteArray("Sounds/") << ok << 0 << QByteArray("Sounds") << QByteArray();
        // The folder link is resolved, so the expected folder is Sounds, not link-to-sounds.
        QTest::newRow("a linked folder is named as the current directory will be")
            << QByteArray("link-to-sounds") << ok << 0 << QByteArray("Sounds") << QByteArray();
        QTest::newRow("a WAV file: its folder and its name")
            << QByteArray("Sounds/kick.wav") << ok << 0 << QByteArray("Sounds")
            << QByteArray("kick.wav");
        QTest::newRow("dots in the path are resolved")
            << QByteArray("Sounds/../Sounds/./kick.wav") << ok << 0 << QByteArray("Sounds")
            << QByteArray("kick.wav");
        QTest::newRow("a link to a WAV keeps the link's own name, as the list shows it")
            << QByteArray("Sounds/link.wav") << ok << 0 << QByteArray("Sounds")
            << QByteArray("link.wav");
        QTest::newRow("a WAV in a linked folder")
            << QByteArray("link-to-sounds/kick.wav") << ok << 0 << QByteArray("Sounds")
            << QByteArray("kick.wav");
        QTest::newRow("non-UTF-8 folder and file names are kept byte for byte")
            << QByteArray("\x95\x5C/\x83\x68\xFF.wav") << ok << 0 << QByteArray("\x95\x5C")
            << QByteArray("\x83\x68\xFF.wav");
        QTest::newRow("a missing file")
            << QByteArray("Sounds/missing.wav") << system << ENOENT << QByteArray() << QByteArray();
        QTest::newRow("a file in a missing folder")
            << QByteArray("nowhere/x.wav") << system << ENOENT << QByteArray() << QByteArray();
        QTest::newRow("a file taken for a folder") << QByteArray("Sounds/kick.wav/x.wav") << system
                                                   << ENOTDIR << QByteArray() << QByteArray();
        QTest::newRow("a link to nothing") << QByteArray("Sounds/dangling.wav") << system << ENOENT
                                           << QByteArray() << QByteArray();
        QTest::newRow("a link loop")
            << QByteArray("Sounds/loop.wav") << system << ELOOP << QByteArray() << QByteArray();
        QTest::newRow("a FIFO named like a WAV is refused without blocking")
            << QByteArray("Sounds/fifo.wav") << StartFailure::NotFileOrFolder << 0 << QByteArray()
            << QByteArray();
        QTest::newRow("a device") << QByteArray("/dev/null") << StartFailure::NotFileOrFolder << 0
                                  << QByteArray() << QByteArray();
        // These files exist and are regular, but the folder list would not show them, so they are
        // refused with NotListed.
        QTest::newRow("a file the list does not show: another extension")
            << QByteArray("Sounds/notes.txt") << StartFailure::NotListed << 0 << QByteArray()
            << QByteArray();
        QTest::newRow("a file the list does not show: hidden")
            << QByteArray("Sounds/.hidden.wav") << StartFailure::NotListed << 0 << QByteArray()
            << QByteArray();
    }
    void resolves()
    {
        QFETCH(QByteArray, path);
        QFETCH(StartFailure, failure);
        QFETCH(int, error);
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);

        // For example "Sounds/kick.wav" becomes root_ + "/Sounds/kick.wav", while "/dev/null" is
        // used as given.
        const std::string full = path.startsWith('/') ? Bytes(path) : root_ + '/' + Bytes(path);
        const StartTarget target = ResolveStartTarget(full);
        QCOMPARE(target.failure, failure);
        QCOMPARE(target.error, error);
        // Usable() must agree with a None failure in every row, not only in the rows that succeed.
        QCOMPARE(target.Usable(), failure == StartFailure::None);
        if (target.Usable()) {
            // Compared as bytes so the non-UTF-8 row is checked exactly; "link-to-sounds/kick.wav"
            // must give root_ + "/Sounds".
            QCOMPARE(ToBytes(target.folder), ToBytes(root_ + '/' + Bytes(folder)));
            QCOMPARE(ToBytes(target.name), name);
        }
    }

    void emptyPathIsNotFound()
    {
        // An empty path is reported like a missing file: System with ENOENT.
        const StartTarget target = ResolveStartTarget(std::string());
        QCOMPARE(target.failure, StartFailure::System);
        QCOMPARE(target.error, ENOENT);
    }

    // Root reads and enters anything, so these rows run in a child that has dropped to an
    // unprivileged user; the child reports failure and errno as its exit status.
    void refusedByPermissions_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<StartFailure>("failure");
        QTest::addColumn<int>("error");

        // Shows that the child can resolve a path at all, so EACCES in the other rows comes from
        // the permissions.
        QTest::newRow("a readable WAV (control row)")
            << QByteArray("open/readable.wav") << StartFailure::None << 0;
        QTest::newRow("a WAV without read permission")
            << QByteArray("open/unreadable.wav") << StartFailure::System << EACCES;
        QTest::newRow("a folder without read permission")
            << QByteArray("unlistable") << StartFailure::System << EACCES;
        QTest::newRow("a readable WAV in a folder without read permission")
            << QByteArray("unlistable/a.wav") << StartFailure::System << EACCES;
        QTest::newRow("a folder without search permission")
            << QByteArray("unenterable") << StartFailure::System << EACCES;
    }
    void refusedByPermissions()
    {
        QFETCH(QByteArray, path);
        QFETCH(StartFailure, failure);
        QFETCH(int, error);

        const std::string full = root_ + '/' + Bytes(path);
        const std::optional<int> status = sonabel::testsupport::ExitStatusAsNobody(
            [&] {
                const StartTarget target = ResolveStartTarget(full);
                // An exit status holds 8 bits: failure takes the bits from 64 upward and errno,
                // masked to 6 bits, the rest. A None result with errno 0 gives 0, and on Linux
                // System with EACCES (13) gives the System value × 64 + 13.
                return static_cast<int>(target.failure) * 64 + (target.error & 63);
            },
            255);
        // An empty optional fails the row here instead of being dereferenced below.
        QVERIFY(status.has_value());
        // The expected value is packed the same way; every errno in these rows is below 64, so the
        // mask does not change it.
        QCOMPARE(*status, static_cast<int>(failure) * 64 + error);
    }
};

// Runs the slots without creating any application object; nothing here needs one.
QTEST_APPLESS_MAIN(TestStartTarget)
#include "tst_starttarget.moc"
