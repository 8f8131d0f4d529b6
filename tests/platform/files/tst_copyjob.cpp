/*
 * Exercises CopyFile's progress reports and its cancel through a CopyControl, and CopyJob, which
 * runs a copy on a thread of its own from a held FolderHandle while CopySlots allows one running
 * copy per volume. init makes a fresh temporary root with src and dst for each test. cleanup waits
 * until no copy in slots_ is still running before deleting the tree. Sources are patterned data
 * written with WriteFile and results are read back with ReadFile. Listing gives the destination
 * folder's full contents to show that no temporary was left. The stalled-copy test mounts a
 * FrozenVolume and is skipped when that cannot be done.
 */
#include "platform/files/CopyControl.h"
#include "platform/files/CopyJob.h"
#include "platform/files/CopySlots.h"
#include "platform/files/FileCopy.h"
#include "platform/files/FolderHandle.h"
#include "platform/files/MountTable.h"
#include "platform/files/UniqueFd.h"
#include "tests/support/FrozenVolume.h"
#include "tests/support/Pattern.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using sonabel::files::CopyControl;
using sonabel::files::CopyFile;
using sonabel::files::CopyJob;
using sonabel::files::CopyStatus;
using sonabel::files::FailIfExists;
using sonabel::files::FolderHandle;
using sonabel::files::UniqueFd;

using sonabel::testsupport::Pattern;

Q_DECLARE_METATYPE(FailIfExists)

namespace {

// One MiB; chunk bounds and file sizes are counted in it.
constexpr std::uint64_t kMiB = 1u << 20;

// pwrite at an offset lets a sparse file be made by writing only its tail; without O_TRUNC an
// existing longer file keeps its end.
bool WriteFile(const std::string& path, const std::string& data, off_t offset = 0)
{
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    std::size_t done = 0;
    while (fd && done < data.size()) {
        const ssize_t n = ::pwrite(
            fd.get(), data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
        // A write of zero bytes counts as a failure, so the loop cannot spin forever.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return fd.valid();
}

std::optional<std::string> ReadFile(const std::string& path)
{
    // O_NOFOLLOW makes a symbolic link read as nullopt rather than as the content of its target.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return std::nullopt;
    std::string data;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return data;
        data.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// Every name in the folder, hidden ones included, so a left-over temporary shows.
QStringList Listing(const std::string& folder)
{
    QStringList names;
    DIR* dir = ::opendir(folder.c_str());
    // An unopenable folder gives a name no real listing has, so a comparison fails with it shown.
    if (!dir)
        return { QStringLiteral("<cannot open folder>") };
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QString::fromUtf8(entry->d_name);
        if (name != u"." && name != u"..")
            names << name;
    }
    ::closedir(dir);
    // Sorted, so the comparison does not depend on the order readdir returns.
    names.sort();
    return names;
}

// One onProgress call: bytes done so far and the file's whole size.
struct Report {
    std::uint64_t done;
    std::uint64_t total;
};

} // namespace

// The copy's progress reports and its cancel, on the copy itself and on a CopyJob's thread.
class TestCopyJob : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void progressGoesInChunksUpToTheWhole_data();
    void progressGoesInChunksUpToTheWhole();
    void cancelBetweenChunksLeavesTheDestinationAsItWas_data();
    void cancelBetweenChunksLeavesTheDestinationAsItWas();
    void cancelAfterTheLastChunkStillNeverTakesTheName();
    void cancelComesTooLateOnceTheNameIsBeingTaken();
    void jobCopiesTheFileOfTheHeldFolderAndTellsItsEnd();
    void jobWithoutASourceFolderReportsTheSourceMissing();
    void stalledCopyIsAbandonedAndOnlyOneRunsPerVolume();

private:
    [[nodiscard]] std::string In(const std::string& name) const { return root_ + "/" + name; }

    std::unique_ptr<QTemporaryDir> tempDir_;
    std::string root_;
    // This process's mounts, read again as the frozen volume comes and goes.
    sonabel::files::MountTable mounts_;
    // slots_ reads the volumes from mounts_, so it must be declared after it.
    sonabel::files::CopySlots slots_ { mounts_ };
};

void TestCopyJob::init()
{
    tempDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tempDir_->isValid());
    root_ = tempDir_->path().toStdString();
    QVERIFY(::mkdir(In("src").c_str(), 0755) == 0);
    QVERIFY(::mkdir(In("dst").c_str(), 0755) == 0);
}

void TestCopyJob::cleanup()
{
    // No test may leave a copy behind for the next one.
    QTRY_COMPARE_WITH_TIMEOUT(slots_.Running(), 0, 20000);
    // Deleting the directory object removes the tree, including anything a test left in dst.
    tempDir_.reset();
}

void TestCopyJob::progressGoesInChunksUpToTheWhole_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("dataAtEnd"); // bytes of data written at the end; the rest a hole
    // 21 MiB plus 123 bytes is not a whole number of chunks, so the last step is a short one.
    QTest::newRow("a file of many chunks") << qint64(21 * kMiB + 123) << qint64(0);
    // 64 MiB with data only in the last 9 MiB: the first 55 MiB is a hole.
    QTest::newRow("a sparse file: a long hole, then data") << qint64(64 * kMiB) << qint64(9 * kMiB);
    QTest::newRow("an empty file") << qint64(0) << qint64(0);
}

void TestCopyJob::progressGoesInChunksUpToTheWhole()
{
    QFETCH(qint64, size);
    QFETCH(qint64, dataAtEnd);
    const std::string source = In("src/a.wav");
    // An empty file writes nothing and gives a source of size 0.
    if (dataAtEnd == 0) {
        QVERIFY(WriteFile(source, Pattern(static_cast<std::size_t>(size), 1)));
    } else {
        QVERIFY(
            WriteFile(source, Pattern(static_cast<std::size_t>(dataAtEnd), 2), size - dataAtEnd));
    }

    std::vector<Report> reports;
    CopyControl control;
    control.onProgress = [&](std::uint64_t done, std::uint64_t total) {
        reports.push_back({ done, total });
    };
    const auto result = CopyFile(source, In("dst/a.wav"), FailIfExists::Yes, &control);
    QCOMPARE(result.status, CopyStatus::Copied);
    // Destination and source must have the same bytes, holes read as zeros.
    QCOMPARE(ReadFile(In("dst/a.wav")), ReadFile(source));

    QVERIFY(!reports.empty());
    // The first report is 0 and the last is the whole size, even for an empty file.
    QCOMPARE(reports.front().done, 0u);
    QCOMPARE(reports.back().done, static_cast<std::uint64_t>(size));
    for (std::size_t i = 0; i < reports.size(); ++i) {
        QCOMPARE(reports[i].total, static_cast<std::uint64_t>(size));
        if (i == 0)
            continue;
        QVERIFY2(reports[i].done >= reports[i - 1].done, "progress went back");
        // Data moves a few MB between looks at the cancel flag; a skipped hole costs nothing.
        const std::uint64_t step = reports[i].done - reports[i - 1].done;
        // Only the step from 0 straight to 55 MiB, past the hole, may exceed 4 MiB.
        const bool acrossTheHole = reports[i - 1].done == 0 && dataAtEnd != 0
            && reports[i].done == static_cast<std::uint64_t>(size - dataAtEnd);
        QVERIFY2(step <= 4 * kMiB || acrossTheHole,
            qPrintable(QStringLiteral("a step of %1 bytes").arg(step)));
    }
    // 21 MiB plus 123 bytes in steps of at most 4 MiB needs at least 5 reports.
    if (dataAtEnd == 0 && size > 0)
        QVERIFY(reports.size() >= static_cast<std::size_t>(size / (4 * kMiB)));
}

void TestCopyJob::cancelBetweenChunksLeavesTheDestinationAsItWas_data()
{
    QTest::addColumn<FailIfExists>("mode");
    QTest::addColumn<bool>("oldFile");
    QTest::newRow("a new name") << FailIfExists::Yes << false;
    QTest::newRow("replacing an old file") << FailIfExists::No << true;
}

void TestCopyJob::cancelBetweenChunksLeavesTheDestinationAsItWas()
{
    QFETCH(FailIfExists, mode);
    QFETCH(bool, oldFile);
    const std::string source = In("src/a.wav");
    // 24 MiB, so the cancel at 8 MiB comes well before the end.
    QVERIFY(WriteFile(source, Pattern(24 * kMiB, 3)));
    const std::string old = "the old file, which must stay";
    if (oldFile)
        QVERIFY(WriteFile(In("dst/a.wav"), old));
    // Taken before the copy, so a temporary left behind or a lost old file would show as a
    // difference.
    const QStringList before = Listing(In("dst"));

    CopyControl control;
    std::uint64_t lastDone = 0;
    control.onProgress = [&](std::uint64_t done, std::uint64_t) {
        lastDone = done;
        // The cancel is made from inside the progress call; the copy must stop at its next look at
        // the flag.
        if (done >= 8 * kMiB)
            control.Cancel();
    };
    const auto result = CopyFile(source, In("dst/a.wav"), mode, &control);
    QCOMPARE(result.status, CopyStatus::Cancelled);
    QVERIFY2(lastDone < 24 * kMiB, "the copy went on to the end after the cancel");
    // The listing and, when there was one, the old file's content must be unchanged.
    QCOMPARE(Listing(In("dst")), before);
    if (oldFile)
        QCOMPARE(ReadFile(In("dst/a.wav")), std::optional<std::string>(old));
}

void TestCopyJob::cancelAfterTheLastChunkStillNeverTakesTheName()
{
    const std::string source = In("src/a.wav");
    QVERIFY(WriteFile(source, Pattern(2 * kMiB, 4)));
    CopyControl control;
    control.onProgress = [&](std::uint64_t done, std::uint64_t total) {
        // Cancelling once every byte is copied must still keep the file from taking its name.
        if (done == total)
            control.Cancel();
    };
    const auto result = CopyFile(source, In("dst/a.wav"), FailIfExists::Yes, &control);
    QCOMPARE(result.status, CopyStatus::Cancelled);
    QVERIFY(Listing(In("dst")).isEmpty());
}

void TestCopyJob::cancelComesTooLateOnceTheNameIsBeingTaken()
{
    CopyControl control;
    // Once the commit has begun, Cancel fails and the control does not count as cancelled.
    QVERIFY(control.BeginCommit());
    QVERIFY(!control.Cancel());
    QVERIFY(!control.Cancelled());

    CopyControl cancelled;
    // Cancel succeeds again on an already cancelled control, and BeginCommit then fails.
    QVERIFY(cancelled.Cancel());
    QVERIFY(cancelled.Cancel());
    QVERIFY(!cancelled.BeginCommit());
}

void TestCopyJob::jobCopiesTheFileOfTheHeldFolderAndTellsItsEnd()
{
    const std::string content = Pattern(3 * kMiB, 5);
    QVERIFY(WriteFile(In("src/a.wav"), content));
    // The handle is opened on the folder before it is moved.
    const auto folder = FolderHandle::Open(In("src"));
    QVERIFY(folder);
    // The folder moves and another takes its old name: the held one is still the source.
    QVERIFY(::rename(In("src").c_str(), In("moved").c_str()) == 0);
    // A new src with a stranger a.wav; a copy that looked the name up again would copy "a
    // stranger".
    QVERIFY(::mkdir(In("src").c_str(), 0755) == 0);
    QVERIFY(WriteFile(In("src/a.wav"), "a stranger"));

    std::atomic<bool> told { false };
    const auto job = CopyJob::Start(
        slots_, folder, "a.wav", In("dst/a.wav"), FailIfExists::Yes, [&told] { told = true; });
    // WaitFor gives true once the job has ended within the time given.
    QVERIFY(job->WaitFor(20s));
    QVERIFY(job->Finished());
    QCOMPARE(job->Result().status, CopyStatus::Copied);
    QVERIFY(told);
    // The last progress shows the whole file as done.
    QCOMPARE(job->Progress().done, std::uint64_t(content.size()));
    QCOMPARE(job->Progress().total, std::uint64_t(content.size()));
    QCOMPARE(ReadFile(In("dst/a.wav")), std::optional<std::string>(content));
}

void TestCopyJob::jobWithoutASourceFolderReportsTheSourceMissing()
{
    // Without a folder the job ends with SourceMissing and creates nothing in dst.
    const auto job = CopyJob::Start(slots_, nullptr, "a.wav", In("dst/a.wav"), FailIfExists::Yes);
    QVERIFY(job->WaitFor(20s));
    QCOMPARE(job->Result().status, CopyStatus::SourceMissing);
    QVERIFY(Listing(In("dst")).isEmpty());
}

// A destination whose every change hangs in the kernel: the owner walks away from the copy,
// which cannot be interrupted; no second copy joins it on that volume; once the volume
// answers, the abandoned copy leaves nothing and the old file is intact.
void TestCopyJob::stalledCopyIsAbandonedAndOnlyOneRunsPerVolume()
{
    sonabel::testsupport::FrozenVolume volume(root_);
    // A FrozenVolume that cannot be mounted skips the test with its error rather than failing.
    if (!volume.Mounted())
        QSKIP(volume.Error().c_str());
    const std::string target = volume.MountPoint() + "/a.wav";
    const std::string old = "the old file, which must stay";
    QVERIFY(WriteFile(target, old));
    ::sync();
    // The old file is flushed to the volume before it freezes, so it can be checked after the
    // thaw.
    QVERIFY(WriteFile(In("src/a.wav"), Pattern(5 * kMiB, 6)));
    const auto folder = FolderHandle::Open(In("src"));
    QVERIFY(folder);
    QVERIFY(volume.Freeze());

    auto stuck = CopyJob::Start(slots_, folder, "a.wav", target, FailIfExists::No);
    // A copy onto the frozen volume cannot end within 300 ms and holds that volume's one slot.
    QVERIFY(!stuck->WaitFor(300ms));
    QCOMPARE(slots_.Running(), 1);

    // A second copy onto the same volume is refused at once with VolumeBusy, without starting.
    const auto refused = CopyJob::Start(slots_, folder, "a.wav", target, FailIfExists::No);
    QVERIFY(refused->Finished());
    QCOMPARE(refused->Result().status, CopyStatus::VolumeBusy);
    // dst lies outside the frozen volume, so this copy runs through while the stuck one still
    // holds its slot.
    const auto elsewhere
        = CopyJob::Start(slots_, folder, "a.wav", In("dst/a.wav"), FailIfExists::Yes);
    QVERIFY(elsewhere->WaitFor(20s));
    QCOMPARE(elsewhere->Result().status, CopyStatus::Copied);
    QCOMPARE(slots_.Running(), 1);

    // Dropping the job does not stop its thread; the slot stays taken until the kernel answers.
    stuck.reset(); // abandoned: the owner does not wait
    QCOMPARE(slots_.Running(), 1);
    QVERIFY(volume.Thaw());
    // After the thaw the abandoned copy ends and gives its slot back.
    QTRY_COMPARE_WITH_TIMEOUT(slots_.Running(), 0, 20000);
    // Only the old a.wav and the volume's lost+found remain: no temporary was left.
    QCOMPARE(Listing(volume.MountPoint()), QStringList({ u"a.wav"_s, u"lost+found"_s }));
    QCOMPARE(ReadFile(target), std::optional<std::string>(old));
}

QTEST_GUILESS_MAIN(TestCopyJob)
#include "tst_copyjob.moc"
