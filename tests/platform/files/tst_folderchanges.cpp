// What a folder's watch tells about a name since a mark, from real changes to real files made
// the ways users and other programs make them.
#include "platform/files/FolderChanges.h"
#include "platform/files/FolderHandle.h"

#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

using namespace sonabel;

namespace {

// The temporary stream opens, truncates, writes and closes within this one statement, so each call
// finishes all its file events before returning; write errors are not checked.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The watches the kernel holds for this process's inotify descriptors, as /proc shows them.
int KernelWatches()
{
    // Counts, over every descriptor whose /proc link reads anon_inode:inotify, the lines of its
    // fdinfo that begin with "inotify wd:", one per watch; gives -1 when /proc/self/fd cannot be
    // opened.
    int watches = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    while (const dirent* entry = ::readdir(fds)) {
        // readlink adds no terminator, so the buffer starts zeroed and one byte is kept free; a
        // longer target is cut short but could not equal the wanted text anyway.
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (::readlink(link.c_str(), target, sizeof target - 1) <= 0
            || std::string(target) != "anon_inode:inotify")
            continue;
        std::ifstream info(std::string("/proc/self/fdinfo/") + entry->d_name);
        for (std::string line; std::getline(info, line);)
            watches += line.rfind("inotify wd:", 0) == 0 ? 1 : 0;
    }
    ::closedir(fds);
    return watches;
}

} // namespace

class FolderChangesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void changesToTheNameSinceTheMark_data();
    void changesToTheNameSinceTheMark();
    void changesBeforeTheMarkDoNotCount();
    void moreChangesThanTheKernelKeepsCountForEveryName();
    void theFolderIsWatchedWhileAMarkIsHeld();
    void aFolderThatCannotBeWatchedGivesNoMark();
};

using Change = std::function<void(const QTemporaryDir&)>;
// Lets a std::function be held in a QTest data column.
Q_DECLARE_METATYPE(Change)

void FolderChangesTest::changesToTheNameSinceTheMark_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("changed");
    const auto at = [](const QTemporaryDir& dir, const char* name) {
        return dir.filePath(QString::fromUtf8(name)).toStdString();
    };
    QTest::newRow("nothing done") << Change([](const QTemporaryDir&) {}) << false;
    // Reading a.wav should not count as a change.
    QTest::newRow("read") << Change([at](const QTemporaryDir& d) {
        std::ifstream in(at(d, "a.wav"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
    }) << false;
    QTest::newRow("another name written")
        << Change([at](const QTemporaryDir& d) { WriteFile(at(d, "b.wav"), "other"); }) << false;
    QTest::newRow("rewritten in place")
        << Change([at](const QTemporaryDir& d) { WriteFile(at(d, "a.wav"), "new bytes"); }) << true;
    QTest::newRow("replaced by a rename") << Change([at](const QTemporaryDir& d) {
        WriteFile(at(d, "new.tmp"), "replacement");
        QCOMPARE(std::rename(at(d, "new.tmp").c_str(), at(d, "a.wav").c_str()), 0);
    }) << true;
    QTest::newRow("renamed away") << Change([at](const QTemporaryDir& d) {
        QCOMPARE(std::rename(at(d, "a.wav").c_str(), at(d, "gone.wav").c_str()), 0);
    }) << true;
    QTest::newRow("deleted") << Change([at](const QTemporaryDir& d) {
        QCOMPARE(::unlink(at(d, "a.wav").c_str()), 0);
    }) << true;
    // Same name and same bytes afterwards, yet the deletion still counts.
    QTest::newRow("deleted and made again") << Change([at](const QTemporaryDir& d) {
        QCOMPARE(::unlink(at(d, "a.wav").c_str()), 0);
        WriteFile(at(d, "a.wav"), "original");
    }) << true;
    QTest::newRow("its times set") << Change([at](const QTemporaryDir& d) {
        // A null times argument sets both times to now, a metadata change with no new bytes.
        QCOMPARE(::utimensat(AT_FDCWD, at(d, "a.wav").c_str(), nullptr, 0), 0);
    }) << true;
    // The folder ends where it began, but moving it away and back still counts.
    QTest::newRow("the folder renamed") << Change([](const QTemporaryDir& d) {
        const std::string moved = d.path().toStdString() + ".moved";
        QCOMPARE(std::rename(d.path().toStdString().c_str(), moved.c_str()), 0);
        QCOMPARE(std::rename(moved.c_str(), d.path().toStdString().c_str()), 0);
    }) << true;
}

void FolderChangesTest::changesToTheNameSinceTheMark()
{
    QFETCH(Change, change);
    QFETCH(bool, changed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WriteFile(dir.filePath(QStringLiteral("a.wav")).toStdString(), "original");
    // Marks are taken on this handle's open descriptor, not on the path.
    const auto folder = files::FolderHandle::Open(dir.path().toStdString());
    QVERIFY(folder);
    const auto changes = files::FolderChanges::Make();
    const auto mark = changes->Watch(folder->fd());
    QVERIFY(mark.has_value());

    change(dir);
    // Answers from what the watch has seen between the mark and now.
    QCOMPARE(mark->MayHaveChanged("a.wav"), changed);
    // Asking again gives the same: what was seen is kept, not used up.
    QCOMPARE(mark->MayHaveChanged("a.wav"), changed);
    // A mark taken after the change vouches for the name again.
    const auto later = changes->Watch(folder->fd());
    QVERIFY(later.has_value());
    QVERIFY(!later->MayHaveChanged("a.wav"));
}

void FolderChangesTest::changesBeforeTheMarkDoNotCount()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto folder = files::FolderHandle::Open(dir.path().toStdString());
    QVERIFY(folder);
    const auto changes = files::FolderChanges::Make();
    const auto first = changes->Watch(folder->fd());
    QVERIFY(first.has_value());
    WriteFile(dir.filePath(QStringLiteral("a.wav")).toStdString(), "made after the first mark");
    const auto second = changes->Watch(folder->fd());
    QVERIFY(second.has_value());
    // a.wav was made after the first mark only, so only the first reports it.
    QVERIFY(first->MayHaveChanged("a.wav"));
    QVERIFY(!second->MayHaveChanged("a.wav"));
}

// When the kernel's queue overflows, or more names change than are remembered one by one,
// nothing in the folder can be vouched for any more.
void FolderChangesTest::moreChangesThanTheKernelKeepsCountForEveryName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string untouched = dir.filePath(QStringLiteral("a.wav")).toStdString();
    WriteFile(untouched, "original");
    // The kernel folds an event into the one before it when they are alike: two names in turn.
    const std::string busy[2] = { dir.filePath(QStringLiteral("busy1.wav")).toStdString(),
        dir.filePath(QStringLiteral("busy2.wav")).toStdString() };
    WriteFile(busy[0], "x");
    WriteFile(busy[1], "x");
    const auto folder = files::FolderHandle::Open(dir.path().toStdString());
    QVERIFY(folder);
    const auto changes = files::FolderChanges::Make();
    const auto mark = changes->Watch(folder->fd());
    QVERIFY(mark.has_value());

    // Falls back to 16384 if the limit cannot be read; the loop makes queued + 1 changes, one more
    // than the queue holds, for example 16385 calls, 8193 on busy1 and 8192 on busy2.
    int queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    for (int i = 0; i <= queued; ++i)
        QCOMPARE(::utimensat(AT_FDCWD, busy[i % 2].c_str(), nullptr, 0), 0);
    // a.wav itself is untouched; after the overflow no name in the folder can be vouched for.
    QVERIFY(mark->MayHaveChanged("a.wav"));

    const auto afterOverflow = changes->Watch(folder->fd());
    QVERIFY(afterOverflow.has_value());
    // Creates 5000 names other than a.wav under a new mark, many more than the mark is expected to
    // track by name.
    for (int i = 0; i < 5000; ++i)
        WriteFile(dir.filePath(QStringLiteral("n%1.wav").arg(i)).toStdString(), "");
    QVERIFY(afterOverflow->MayHaveChanged("a.wav"));
}

void FolderChangesTest::theFolderIsWatchedWhileAMarkIsHeld()
{
    QTemporaryDir one;
    QTemporaryDir two;
    QVERIFY(one.isValid() && two.isValid());
    const auto first = files::FolderHandle::Open(one.path().toStdString());
    const auto second = files::FolderHandle::Open(two.path().toStdString());
    QVERIFY(first && second);
    // Counted first so that watches held by other inotify descriptors in the process do not
    // disturb the totals.
    const int before = KernelWatches();
    const auto changes = files::FolderChanges::Make();
    {
        auto a = changes->Watch(first->fd());
        auto b = changes->Watch(first->fd());
        auto c = changes->Watch(second->fd());
        QVERIFY(a && b && c);
        // a and b share the first folder, so three marks need only two kernel watches.
        QCOMPARE(KernelWatches(), before + 2);
        a.reset();
        QCOMPARE(KernelWatches(), before + 2); // b still holds the first folder
        WriteFile(one.filePath(QStringLiteral("a.wav")).toStdString(), "seen by the watch b holds");
        QVERIFY(b->MayHaveChanged("a.wav"));
    }
    // Once every mark is gone, no kernel watch is left and the FolderChanges tracks no folder.
    QCOMPARE(KernelWatches(), before);
    QCOMPARE(changes->WatchedFolders(), std::size_t { 0 });
    // Watched anew, it starts from now.
    const auto again = changes->Watch(first->fd());
    QVERIFY(again.has_value());
    // The earlier write to a.wav belongs to the dropped watch, so a fresh mark starts clean.
    QVERIFY(!again->MayHaveChanged("a.wav"));
}

void FolderChangesTest::aFolderThatCannotBeWatchedGivesNoMark()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string file = dir.filePath(QStringLiteral("a.wav")).toStdString();
    WriteFile(file, "x");
    const auto changes = files::FolderChanges::Make();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    // The descriptor is of a regular file, which cannot be watched as a folder; the -1 below is no
    // descriptor at all.
    QVERIFY(!changes->Watch(fd).has_value()); // a file, not a folder
    ::close(fd);
    QVERIFY(!changes->Watch(-1).has_value());
}

QTEST_GUILESS_MAIN(FolderChangesTest)
#include "tst_folderchanges.moc"
