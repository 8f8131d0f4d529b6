/*
 * Qt tests of StallingVolume, run over a fresh source folder per test holding slow/a.wav and
 * fast/b.wav. init mounts a volume over that folder and skips the test when FUSE is unavailable;
 * cleanup removes the volume, then the folder. The held-call tests run a call on a std::async
 * thread and wait until the helper lists it as stalled. They check it has not returned, then
 * resume and expect it to finish. The remaining tests check delays, entry types in listings,
 * writes and renames reaching the source, the O_TMPFILE refusal, and that unmounting frees a held
 * call.
 */
#include "tests/support/StallingVolume.h"

#include <QtTest>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using sonabel::testsupport::StallingVolume;
using namespace std::chrono_literals;

// The stalling volume that the tests of slow and stuck storage stand on: it must hold exactly
// the calls it is told to, let them go when told, and otherwise behave as a plain folder.
class StallingVolumeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void heldCallReturnsOnlyAfterResume_data();
    void heldCallReturnsOnlyAfterResume();
    void callsOutsideTheStalledPathsGoOn();
    void delayAddsToEveryCallUntilSwitchedOff();
    void folderEntriesCarryTheirType_data();
    void folderEntriesCarryTheirType();
    void writeRenameLinkUnlinkReachTheSource();
    void unnamedTemporaryFileIsRefusedTheWayTheCopyExpects();
    void unmountLetsAHeldCallGo();

private:
    // A path in the source folder itself, bypassing the volume; Mounted gives the same entry
    // through the mount.
    std::string Source(const std::string& name) const
    {
        return source_->path().toStdString() + "/" + name;
    }
    std::string Mounted(const std::string& name) const
    {
        return volume_->MountPoint() + "/" + name;
    }

    std::unique_ptr<QTemporaryDir> source_;
    std::unique_ptr<StallingVolume> volume_;
};

// Test-local helpers with no error checks; a failed write shows up later as a mismatched read.
static void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::trunc) << text;
}

static std::string ReadFile(const std::string& path)
{
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void StallingVolumeTest::init()
{
    source_ = std::make_unique<QTemporaryDir>();
    QVERIFY(source_->isValid());
    QVERIFY(::mkdir(Source("slow").c_str(), 0755) == 0);
    QVERIFY(::mkdir(Source("fast").c_str(), 0755) == 0);
    WriteFile(Source("slow/a.wav"), "slow data");
    WriteFile(Source("fast/b.wav"), "fast data");
    volume_ = std::make_unique<StallingVolume>(source_->path().toStdString());
    // QSKIP ends init and skips the test on a machine that cannot mount FUSE.
    if (!volume_->Mounted())
        QSKIP(volume_->UnavailableReason().c_str());
}

void StallingVolumeTest::cleanup()
{
    // The volume goes first, so the helper unmounts before the folder beneath it is deleted.
    volume_.reset();
    source_.reset();
}

using Call = std::function<int(const std::string& mount)>;
// Lets a lambda that takes the mount path travel through a QTest data column.
Q_DECLARE_METATYPE(Call)

static int ErrnoOr(int ok)
{
    // Gives 0 on success, otherwise the errno of the failed call. The calls below return -1
    // instead when the result is wrong.
    return ok ? 0 : errno;
}

// Each row gives the path handed to Stall, the path WaitForStalledCall looks for, the call run on
// the worker thread, and the text expected in slow/new.wav afterwards.
void StallingVolumeTest::heldCallReturnsOnlyAfterResume_data()
{
    QTest::addColumn<QString>("stalled");
    QTest::addColumn<QString>("heldPath");
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>(
        "expectedInSource"); // what the source holds afterwards, if it matters

    QTest::newRow("stat of a file in a stalled folder")
        << "slow"
        << "/slow" << Call([](const std::string& m) {
               struct stat st;
               // 9 is the length of "slow data", which init wrote.
               return ErrnoOr(::stat((m + "/slow/a.wav").c_str(), &st) == 0 && st.st_size == 9);
           })
        << "";
    QTest::newRow("listing a stalled folder")
        << "slow"
        << "/slow" << Call([](const std::string& m) {
               DIR* dir = ::opendir((m + "/slow").c_str());
               if (dir == nullptr)
                   return errno;
               int names = 0;
               while (::readdir(dir) != nullptr)
                   ++names;
               ::closedir(dir);
               return names == 3 ? 0 : -1; // ".", ".." and a.wav
           })
        << "";
    QTest::newRow("non-blocking open and read of a stalled file")
        << "slow/a.wav"
        << "/slow/a.wav" << Call([](const std::string& m) {
               // O_NONBLOCK does not let an open or read of a regular file past the gate; the row
               // expects it to be held like any other call.
               const int fd = ::open((m + "/slow/a.wav").c_str(), O_RDONLY | O_NONBLOCK);
               if (fd < 0)
                   return errno;
               char buf[16];
               const ssize_t n = ::read(fd, buf, sizeof buf);
               ::close(fd);
               return n == 9 && std::string(buf, 9) == "slow data" ? 0 : -1;
           })
        << "";
    QTest::newRow("creating a file in a stalled folder")
        << "slow"
        << "/slow" << Call([](const std::string& m) {
               // The text of the new file is checked in the source afterwards, showing that the
               // held create went through after Resume.
               std::ofstream f(m + "/slow/new.wav");
               f << "new";
               return f.flush() ? 0 : -1;
           })
        << "new";
    // An empty stall list holds every call, and the held path "/" matches whichever call is held
    // first.
    QTest::newRow("the whole volume stalled")
        << ""
        << "/" << Call([](const std::string& m) {
               struct stat st;
               return ErrnoOr(::stat((m + "/fast/b.wav").c_str(), &st) == 0);
           })
        << "";
}

void StallingVolumeTest::heldCallReturnsOnlyAfterResume()
{
    QFETCH(QString, stalled);
    QFETCH(QString, heldPath);
    QFETCH(Call, call);
    QFETCH(QString, expectedInSource);

    // An empty column maps to an empty list, which stalls the whole volume.
    volume_->Stall(stalled.isEmpty() ? std::vector<std::string> {}
                                     : std::vector<std::string> { stalled.toStdString() });
    // The worker sets this when the call returns; it is read to show the call had not returned
    // while held.
    std::atomic<bool> returned { false };
    const std::string mount = volume_->MountPoint();
    auto result = std::async(std::launch::async, [&] {
        const int r = call(mount);
        returned = true;
        return r;
    });
    // Runs before the future's destructor, which would wait for the held call.
    auto resume = qScopeGuard([&] { volume_->Resume(); });
    // If a QVERIFY fails, the test returns here, and the scope guard still resumes so the worker
    // can finish.
    QVERIFY2(volume_->WaitForStalledCall(heldPath.toStdString(), 10s),
        "the call never reached the gate");
    QVERIFY2(!returned, "the call came back while the gate was closed");
    volume_->Resume();
    QVERIFY2(
        result.wait_for(10s) == std::future_status::ready, "the call stayed held after Resume");
    QCOMPARE(result.get(), 0);
    // Once the call is back, the helper lists nothing as held.
    QVERIFY(volume_->StalledCalls().empty());
    if (!expectedInSource.isEmpty())
        QCOMPARE(QString::fromStdString(ReadFile(Source("slow/new.wav"))), expectedInSource);
}

void StallingVolumeTest::callsOutsideTheStalledPathsGoOn()
{
    volume_->Stall({ "slow" });
    const std::string mount = volume_->MountPoint();
    auto held = std::async(std::launch::async, [&] {
        struct stat st;
        return ::stat((mount + "/slow/a.wav").c_str(), &st);
    });
    auto resume = qScopeGuard([&] { volume_->Resume(); });
    QVERIFY(volume_->WaitForStalledCall("/slow", 10s));
    // The root itself and a sibling folder are not beneath the stalled path.
    auto free = std::async(std::launch::async, [&] {
        // slowish does not exist, so access gives -1 and the text ends in 0. What matters is that
        // the lookup is answered rather than held.
        return ReadFile(mount + "/fast/b.wav") + "|"
            + std::to_string(::access((mount + "/slowish").c_str(), F_OK) == 0);
    });
    QVERIFY2(free.wait_for(10s) == std::future_status::ready, "a call outside the stall was held");
    QCOMPARE(QString::fromStdString(free.get()), QStringLiteral("fast data|0"));
    // A zero wait shows the first call is still held while the others have finished.
    QCOMPARE(held.wait_for(0s), std::future_status::timeout);
    volume_->Resume();
    QVERIFY(held.wait_for(10s) == std::future_status::ready);
    QCOMPARE(held.get(), 0);
}

void StallingVolumeTest::delayAddsToEveryCallUntilSwitchedOff()
{
    struct stat st;
    volume_->SetDelay(150);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(::stat(Mounted("fast/b.wav").c_str(), &st), 0);
    // A lookup of each path component and the attribute read: at least one delayed call.
    QVERIFY2(timer.elapsed() >= 150, qPrintable(QString::number(timer.elapsed())));

    // Two settings in a row; the timing below checks that the later one, 0, is in force.
    volume_->SetDelay(1000);
    volume_->SetDelay(0);
    timer.restart();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(::stat(Mounted("fast/b.wav").c_str(), &st), 0);
    // With a second's delay still in force the three would take several seconds.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
}

void StallingVolumeTest::folderEntriesCarryTheirType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("folder") << "slow" << int(DT_DIR);
    QTest::newRow("file") << "top.wav" << int(DT_REG);
    QTest::newRow("symbolic link") << "link.wav" << int(DT_LNK);
}

void StallingVolumeTest::folderEntriesCarryTheirType()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    // Both are created in the source after mounting. The mount caches no entries, so the listing
    // sees them.
    WriteFile(Source("top.wav"), "x");
    QVERIFY(::symlink("top.wav", Source("link.wav").c_str()) == 0);
    DIR* dir = ::opendir(volume_->MountPoint().c_str());
    QVERIFY(dir != nullptr);
    std::map<std::string, int> types;
    // Records d_type as the helper reports it; a DT_UNKNOWN here fails every row.
    while (const dirent* entry = ::readdir(dir))
        types[entry->d_name] = entry->d_type;
    ::closedir(dir);
    QVERIFY2(types.count(name.toStdString()) == 1, "entry missing from the listing");
    QCOMPARE(types[name.toStdString()], type);
}

void StallingVolumeTest::writeRenameLinkUnlinkReachTheSource()
{
    const int folder = ::open(Mounted("fast").c_str(), O_RDONLY | O_DIRECTORY);
    QVERIFY(folder >= 0);
    // Created exclusively, then written, synced and given its final mode, all before any rename.
    const int fd = ::openat(folder, "copy.tmp", O_CREAT | O_EXCL | O_WRONLY, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "copied", 6), ssize_t(6));
    QCOMPARE(::fsync(fd), 0);
    QCOMPARE(::fchmod(fd, 0644), 0);
    QCOMPARE(::close(fd), 0);

    // RENAME_NOREPLACE must refuse an existing target with EEXIST and succeed on a free name.
    QCOMPARE(::renameat2(folder, "copy.tmp", folder, "b.wav", RENAME_NOREPLACE), -1);
    QCOMPARE(errno, EEXIST);
    QCOMPARE(::renameat2(folder, "copy.tmp", folder, "c.wav", RENAME_NOREPLACE), 0);
    // A hard link and then a replacing rename: d.wav takes b.wav's name and c.wav is unlinked, so
    // only b.wav remains, holding the copied text.
    QCOMPARE(::linkat(folder, "c.wav", folder, "d.wav", 0), 0);
    QCOMPARE(::renameat(folder, "d.wav", folder, "b.wav"), 0);
    QCOMPARE(::unlinkat(folder, "c.wav", 0), 0);
    struct statvfs fs;
    // statvfs on the mounted folder must answer with a usable block size.
    QCOMPARE(::fstatvfs(folder, &fs), 0);
    QVERIFY(fs.f_bsize > 0);
    ::close(folder);

    // Read from the source, so each operation must have reached the real folder, not only the
    // mount's view of it.
    QCOMPARE(QString::fromStdString(ReadFile(Source("fast/b.wav"))), QStringLiteral("copied"));
    QCOMPARE(::access(Source("fast/c.wav").c_str(), F_OK), -1);
    QCOMPARE(::access(Source("fast/d.wav").c_str(), F_OK), -1);
    QCOMPARE(::access(Source("fast/copy.tmp").c_str(), F_OK), -1);
    struct stat st;
    QCOMPARE(::stat(Source("fast/b.wav").c_str(), &st), 0);
    // The mode is the 0644 set by fchmod, not the 0600 given at creation.
    QCOMPARE(st.st_mode & 0777, mode_t(0644));
}

void StallingVolumeTest::unnamedTemporaryFileIsRefusedTheWayTheCopyExpects()
{
    // libfuse 3.14 has no O_TMPFILE: the copy must see the refusal it falls back on.
    const int fd = ::open(Mounted("fast").c_str(), O_TMPFILE | O_WRONLY, 0600);
    const int error = errno;
    // A volume that does support O_TMPFILE passes too.
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    // Any of these three refusals passes; any other error fails the test and shows its text.
    QVERIFY2(error == EOPNOTSUPP || error == EISDIR || error == EINVAL,
        qPrintable(QString::fromLocal8Bit(strerror(error))));
}

void StallingVolumeTest::unmountLetsAHeldCallGo()
{
    volume_->Stall({ "slow" });
    const std::string mount = volume_->MountPoint();
    auto held = std::async(std::launch::async, [&] {
        struct stat st;
        return ::stat((mount + "/slow/a.wav").c_str(), &st);
    });
    auto resume = qScopeGuard([&] { volume_->Resume(); });
    QVERIFY(volume_->WaitForStalledCall("/slow", 10s));
    // Unmount opens the gate before the lazy unmount, so the stat returns rather than staying
    // blocked.
    volume_->Unmount();
    QVERIFY2(held.wait_for(10s) == std::future_status::ready, "a held call outlived the unmount");
    // Unmount has left helper_ at -1.
    QVERIFY(!volume_->Mounted());
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(StallingVolumeTest)
#include "StallingVolumeTest.moc"
