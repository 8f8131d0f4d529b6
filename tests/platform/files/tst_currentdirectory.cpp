/*
 * Checks the current-folder calls of the files layer: how errno values map to the program's I/O
 * codes, entering a folder by path and reading the path back, refusal without search permission,
 * reading a path longer than PATH_MAX, and reading after the folder itself was removed.
 * initTestCase builds one fixture tree under a temporary folder and keeps its link-resolved path
 * in root_, so expected paths match what the reading reports. cleanup returns the process to its
 * starting folder after each test function, so every function starts from the same place whatever
 * the one before it left. Names that are not UTF-8 are made with mkdir directly and removed with
 * RemoveTree at the end.
 */
#include "platform/files/CurrentDirectory.h"
#include "platform/files/IoCode.h"
#include "tests/support/Nobody.h"
#include "tests/support/TempFolder.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

using namespace sonabel;
namespace support = sonabel::testsupport;

class TestCurrentDirectory : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::string root_; // with symbolic links resolved, as getcwd reports it
    // The folder the process started in, read once so cleanup can go back to it after tests that
    // chdir away.
    std::string startFolder_;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // Resolved because the temporary path may pass through a symbolic link, while the
        // current-folder reading returns the resolved form.
        root_ = support::RealPath(dir_.path().toLocal8Bit().toStdString());
        QVERIFY(!root_.empty());
        startFolder_ = files::CurrentDirectory();
        QVERIFY(!startFolder_.empty());
        // Made with mkdir on raw bytes so names that are not UTF-8 reach the file system
        // unchanged; the setCurrent rows rely on each of these four folders.
        for (const char* name : { "Sounds", "\x95\x5C", "\xFF\xFE not utf-8", "with blank" })
            QCOMPARE(::mkdir((root_ + '/' + name).c_str(), 0755), 0);
        // An empty regular file, the target of the row where entering a file must fail with 3.
        QCOMPARE(
            ::close(::open((root_ + "/file.wav").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)),
            0);
        // A relative link target, so the link resolves to the Sounds folder beside it wherever
        // root_ is.
        QCOMPARE(::symlink("Sounds", (root_ + "/link-to-sounds").c_str()), 0);
    }

    // QTemporaryDir cannot remove names that are not UTF-8: Qt never sees them.
    void cleanupTestCase()
    {
        const std::error_code error = support::RemoveTree(root_);
        QVERIFY2(!error, error.message().c_str());
    }

    // Runs after each test function, so a test that changed folder cannot leave the next one
    // inside a locked or removed folder.
    void cleanup() { QCOMPARE(::chdir(startFolder_.c_str()), 0); }

    void errnoToCode_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("code");
        QTest::newRow("ENOENT is file not found (2)") << ENOENT << 2;
        QTest::newRow("ENOTDIR is path not found (3)") << ENOTDIR << 3;
        QTest::newRow("ENAMETOOLONG is path not found (3)") << ENAMETOOLONG << 3;
        QTest::newRow("EMFILE is too many open files (4)") << EMFILE << 4;
        QTest::newRow("ENFILE is too many open files (4)") << ENFILE << 4;
        QTest::newRow("EACCES is access denied (5)") << EACCES << 5;
        QTest::newRow("EPERM is access denied (5)") << EPERM << 5;
        QTest::newRow("ENOSPC is disk full (101)") << ENOSPC << 101;
        QTest::newRow("ENOMEDIUM is device not ready (21)") << ENOMEDIUM << 21;
        QTest::newRow("EROFS is write protected (19)") << EROFS << 19;
        QTest::newRow("EEXIST is file exists (80)") << EEXIST << 80;
        QTest::newRow("EINVAL is invalid parameter (87)") << EINVAL << 87;
        // ENOTSOCK has no row of its own, so it checks the fallback: an errno with no counterpart
        // comes back as the same number.
        QTest::newRow("an errno without a counterpart stays itself") << ENOTSOCK << ENOTSOCK;
    }
    void errnoToCode()
    {
        QFETCH(int, err);
        QFETCH(int, code);
        QCOMPARE(files::IoCodeFromErrno(err), code);
    }

    void setCurrent_data()
    {
        QTest::addColumn<QByteArray>("relative");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("reported");
        QTest::newRow("existing folder") << QByteArray("Sounds") << 0 << QByteArray("Sounds");
        QTest::newRow("CP932 name ending in byte 0x5C")
            << QByteArray("\x95\x5C") << 0 << QByteArray("\x95\x5C");
        QTest::newRow("name that is not UTF-8")
            << QByteArray("\xFF\xFE not utf-8") << 0 << QByteArray("\xFF\xFE not utf-8");
        // The reading reports the resolved path, so entering the link reads back as its target
        // Sounds.
        QTest::newRow("link to a folder: the system reports the target")
            << QByteArray("link-to-sounds") << 0 << QByteArray("Sounds");
        // The trailing slash is not part of what is read back.
        QTest::newRow("trailing slash")
            << QByteArray("with blank/") << 0 << QByteArray("with blank");
        // An empty reported column means the folder must still be root_ after the failed call.
        QTest::newRow("missing folder: 2, unchanged") << QByteArray("gone") << 2 << QByteArray();
        QTest::newRow("a file: 3, unchanged") << QByteArray("file.wav") << 3 << QByteArray();
        // A single 300-byte component is longer than a name may be, giving ENAMETOOLONG, which
        // maps to 3.
        QTest::newRow("a name too long: 3, unchanged") << QByteArray(300, 'n') << 3 << QByteArray();
    }
    void setCurrent()
    {
        QFETCH(QByteArray, relative);
        QFETCH(int, code);
        QFETCH(QByteArray, reported);
        // Each row starts from root_, so the rows that must leave the folder unchanged can expect
        // root_ itself.
        QCOMPARE(::chdir(root_.c_str()), 0);
        QCOMPARE(files::SetCurrentDirectory(root_ + '/' + relative.toStdString()), code);
        const std::string expected
            = reported.isEmpty() ? root_ : root_ + '/' + reported.toStdString();
        QCOMPARE(QByteArray::fromStdString(files::CurrentDirectory()),
            QByteArray::fromStdString(expected));
    }

    // Root enters any folder, so the refusal is checked in a child that has dropped to an
    // unprivileged user; the child reports the code as its exit status.
    void accessDenied_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("code");
        // Mode 0600 has no execute bit, so the unprivileged child cannot search the folder and
        // entering it must give 5.
        QTest::newRow("folder without search permission: 5") << 0600 << 5;
        // The control row shows the refusal comes from the folder's mode and not from the way the
        // child drops its privileges.
        QTest::newRow("folder with search permission: 0 (control row)") << 0711 << 0;
    }
    void accessDenied()
    {
        QFETCH(int, mode);
        QFETCH(int, code);
        const std::string folder = root_ + "/locked-" + std::to_string(mode);
        QCOMPARE(::mkdir(folder.c_str(), static_cast<mode_t>(mode)), 0);
        // chmod again because the mode given to mkdir is cut by the umask.
        QCOMPARE(::chmod(folder.c_str(), static_cast<mode_t>(mode)), 0);
        // The child runs as another user, so it needs search permission on root_ just to reach the
        // folder inside it.
        QCOMPARE(::chmod(root_.c_str(), 0755), 0);
        const std::optional<int> status = support::ExitStatusAsNobody(
            [&] {
                const int result = files::SetCurrentDirectory(folder);
                // 98 marks a call that reported success but reads back another path, kept apart
                // from the codes under test.
                return result == 0 && files::CurrentDirectory() != folder ? 98 : result;
            },
            99);
        QVERIFY(status.has_value());
        QCOMPARE(*status, code);
    }

    // getcwd's own limit is one page; the reading must grow its buffer as far as the path goes.
    void longPath_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("just over 256 bytes, the first buffer") << 3;
        QTest::newRow("longer than PATH_MAX") << 50;
    }
    void longPath()
    {
        QFETCH(int, depth);
        QCOMPARE(::chdir(root_.c_str()), 0);
        std::string expected = root_;
        // Each component is the prefix plus 90 bytes: for depth 3 that is 97 bytes plus a slash,
        // so three levels add 294 bytes past 256; for depth 50 each step is 99 bytes, and 50 steps
        // add 4950, past the 4096 of PATH_MAX.
        const std::string step = "deep-" + std::to_string(depth) + '-' + std::string(90, 'd');
        for (int i = 0; i < depth; ++i) {
            QCOMPARE(::mkdir(step.c_str(), 0755), 0);
            QCOMPARE(::chdir(step.c_str()), 0); // relative, so the length never reaches chdir
            expected += '/' + step;
        }
        // Guards the fixture itself: the built path must really cross the length the row is named
        // for.
        QVERIFY(expected.size() > (depth > 3 ? std::size_t(PATH_MAX) : std::size_t(256)));
        QCOMPARE(QByteArray::fromStdString(files::CurrentDirectory()),
            QByteArray::fromStdString(expected));
    }

    void removedFolder_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("the current folder was removed: empty path") << QByteArray("removed");
    }
    void removedFolder()
    {
        QFETCH(QByteArray, name);
        const std::string folder = root_ + '/' + name.toStdString();
        QCOMPARE(::mkdir(folder.c_str(), 0755), 0);
        QCOMPARE(files::SetCurrentDirectory(folder), 0);
        // The process still stands in the removed folder; the reading must then give an empty
        // path, not a stale one.
        QCOMPARE(::rmdir(folder.c_str()), 0);
        QCOMPARE(QByteArray::fromStdString(files::CurrentDirectory()), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestCurrentDirectory)
#include "tst_currentdirectory.moc"
