#include "platform/files/StorageWorkers.h"

#include <QTemporaryFile>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace sonabel::files;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(Lane)

namespace {

// Long enough for any loaded machine: a wait that reaches it means the job never came.
constexpr auto kNeverCame = 30s;

// A job that stands for a call the volume holds: it waits inside until the test opens the gate.
class Gate {
public:
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    void Pass()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// What the jobs did, in the order they did it.
class Record {
public:
    void Add(int job)
    {
        std::lock_guard lock(mutex_);
        done_.push_back(job);
        changed_.notify_all();
    }

    [[nodiscard]] bool WaitForCount(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kNeverCame, [&] { return done_.size() >= count; });
    }

    [[nodiscard]] bool WaitFor(int job)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kNeverCame,
            [&] { return std::find(done_.begin(), done_.end(), job) != done_.end(); });
    }

    [[nodiscard]] std::vector<int> Done()
    {
        std::lock_guard lock(mutex_);
        return done_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> done_;
};

// Two volumes, "/" and /mnt/other, in a mount table of the test's own: the jobs never touch
// them, only the workers' choice of thread depends on them.
constexpr char kTwoVolumes[] = "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                               "22 21 8:2 / /mnt/other rw - ext4 /dev/sda2 rw\n";

// The file the table reads and the table, both kept for the run, as the workers that use it.
struct TableOnFile {
    TableOnFile()
    {
        if (!file.open() || file.write(kTwoVolumes) != qint64(sizeof kTwoVolumes - 1)
            || !file.flush())
            qFatal("cannot write the test's mount table");
        table = std::make_unique<MountTable>(file.fileName().toStdString());
    }
    QTemporaryFile file;
    std::unique_ptr<MountTable> table;
};

const MountTable& TwoVolumes()
{
    static TableOnFile* const kept = new TableOnFile;
    return *kept->table;
}

// A set of workers of the test's own. Kept for the run, as the program keeps its own: their
// threads are never joined.
StorageWorkers& FreshWorkers()
{
    static auto* const kept = new std::vector<std::unique_ptr<StorageWorkers>>;
    kept->push_back(std::make_unique<StorageWorkers>(TwoVolumes()));
    return *kept->back();
}

} // namespace

// The storage workers with jobs that stand for calls a volume holds or answers, so what a hung
// volume may and may not hold up is checked in milliseconds.
class TestStorageWorkers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void atMostTwoThreadsPerVolumeAndLane();
    void aStaleJobNeverRuns_data();
    void aStaleJobNeverRuns();
    void aHungLaneHoldsNoOtherLaneOfItsVolume_data();
    void aHungLaneHoldsNoOtherLaneOfItsVolume();
    void aHungVolumeHoldsNoOtherVolume();
    void jobsRunInTheOrderTheyCame();
    void runHandsTheResultToItsPending();

private:
    std::string other_;
};

void TestStorageWorkers::initTestCase()
{
    other_ = "/mnt/other";
    QCOMPARE(TwoVolumes().MountPointOf(other_ + "/x"), other_);
    QCOMPARE(TwoVolumes().MountPointOf("/home/x"), std::string("/"));
}

// One call may hang while the rest of the volume answers; a second hung call leaves the others
// queued rather than costing a thread each.
void TestStorageWorkers::atMostTwoThreadsPerVolumeAndLane()
{
    StorageWorkers& workers = FreshWorkers();
    Gate gate;
    Record record;
    workers.Submit("/", Lane::Browse, {}, [&] {
        gate.Pass();
        record.Add(0);
    });
    workers.Submit("/", Lane::Browse, {}, [&] { record.Add(1); });
    QVERIFY(record.WaitFor(1));

    for (int job = 2; job < 8; ++job)
        workers.Submit("/", Lane::Browse, {}, [&, job] {
            gate.Pass();
            record.Add(job);
        });
    QCOMPARE(workers.ThreadCount(), StorageWorkers::kThreadsPerLane);
    QCOMPARE(record.Done(), std::vector<int> { 1 });

    gate.Open();
    QVERIFY(record.WaitForCount(8));
    QCOMPARE(workers.ThreadCount(), StorageWorkers::kThreadsPerLane);
}

void TestStorageWorkers::aStaleJobNeverRuns_data()
{
    QTest::addColumn<bool>("laterSubmission");
    QTest::newRow("dropped when the next job comes") << true;
    QTest::newRow("dropped when its turn comes") << false;
}

void TestStorageWorkers::aStaleJobNeverRuns()
{
    QFETCH(bool, laterSubmission);
    StorageWorkers& workers = FreshWorkers();
    Gate gate;
    Record record;
    for (int job = 0; job < 2; ++job)
        workers.Submit("/", Lane::Browse, {}, [&, job] {
            gate.Pass();
            record.Add(job);
        });

    RequestClock clock;
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    workers.Submit("/", Lane::Browse, clock.Next(), [&, held = std::move(held)] { record.Add(2); });
    const RequestTicket current = clock.Next();
    if (laterSubmission) {
        workers.Submit("/", Lane::Browse, current, [&] { record.Add(3); });
        // Dropped at once, on this thread: nothing of it waits for the hung calls to return.
        QVERIFY(watch.expired());
    }
    gate.Open();
    if (laterSubmission)
        QVERIFY(record.WaitFor(3));
    QTRY_VERIFY_WITH_TIMEOUT(watch.expired(), 30000);
    QVERIFY(record.WaitForCount(laterSubmission ? 3 : 2));
    const std::vector<int> done = record.Done();
    QVERIFY(std::find(done.begin(), done.end(), 2) == done.end());
}

void TestStorageWorkers::aHungLaneHoldsNoOtherLaneOfItsVolume_data()
{
    QTest::addColumn<Lane>("hung");
    QTest::addColumn<Lane>("asked");
    QTest::newRow("a sound streaming does not hold a folder read") << Lane::Stream << Lane::Browse;
    QTest::newRow("a read ahead does not hold the sound asked for")
        << Lane::ReadAhead << Lane::Stream;
    QTest::newRow("a folder read does not hold a read ahead") << Lane::Browse << Lane::ReadAhead;
}

void TestStorageWorkers::aHungLaneHoldsNoOtherLaneOfItsVolume()
{
    QFETCH(Lane, hung);
    QFETCH(Lane, asked);
    StorageWorkers& workers = FreshWorkers();
    Gate gate;
    Record record;
    for (int job = 0; job < 4; ++job)
        workers.Submit("/", hung, {}, [&, job] {
            gate.Pass();
            record.Add(job);
        });
    workers.Submit("/", asked, {}, [&] { record.Add(10); });
    QVERIFY(record.WaitFor(10));
    QCOMPARE(record.Done(), std::vector<int> { 10 });
    gate.Open();
    QVERIFY(record.WaitForCount(5));
}

void TestStorageWorkers::aHungVolumeHoldsNoOtherVolume()
{
    StorageWorkers& workers = FreshWorkers();
    Gate gate;
    Record record;
    for (int job = 0; job < 4; ++job)
        workers.Submit(other_ + "/hung", Lane::Browse, {}, [&, job] {
            gate.Pass();
            record.Add(job);
        });
    workers.Submit("/", Lane::Browse, {}, [&] { record.Add(10); });
    QVERIFY(record.WaitFor(10));
    QCOMPARE(record.Done(), std::vector<int> { 10 });
    // And the other way round.
    Gate rootGate;
    for (int job = 20; job < 24; ++job)
        workers.Submit("/hung", Lane::Browse, {}, [&, job] {
            rootGate.Pass();
            record.Add(job);
        });
    gate.Open();
    QVERIFY(record.WaitForCount(5));
    rootGate.Open();
    QVERIFY(record.WaitForCount(9));
}

// With one thread held by a hung call, the jobs that come after run on the other one by one,
// in the order they came.
void TestStorageWorkers::jobsRunInTheOrderTheyCame()
{
    StorageWorkers& workers = FreshWorkers();
    Gate gate;
    Record record;
    workers.Submit("/", Lane::Stream, {}, [&] {
        gate.Pass();
        record.Add(0);
    });
    std::vector<int> expected;
    for (int job = 1; job <= 20; ++job) {
        workers.Submit("/", Lane::Stream, {}, [&, job] { record.Add(job); });
        expected.push_back(job);
    }
    QVERIFY(record.WaitForCount(20));
    QCOMPARE(record.Done(), expected);
    gate.Open();
    QVERIFY(record.WaitFor(0));
}

void TestStorageWorkers::runHandsTheResultToItsPending()
{
    StorageWorkers& workers = FreshWorkers();
    const std::thread::id caller = std::this_thread::get_id();
    PendingRef<std::thread::id> pending
        = workers.Run("/", Lane::Browse, {}, [] { return std::this_thread::get_id(); });
    QVERIFY(pending->WaitFor(kNeverCame));
    QVERIFY(pending->Value() != caller);
}

QTEST_GUILESS_MAIN(TestStorageWorkers)
#include "tst_storageworkers.moc"
