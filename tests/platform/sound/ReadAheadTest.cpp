#include "platform/sound/ReadAhead.h"
#include "platform/files/FolderHandle.h"
#include "platform/sound/PrefetchSource.h"
#include "platform/sound/PreparedSound.h"

#include <QtTest>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using sonabel::sound::PreparedSound;
using sonabel::sound::ReadAhead;
namespace files = sonabel::files;
using namespace std::chrono_literals;
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

using Names = std::vector<std::string>;

// Holds the jobs ReadAhead hands its storage worker until the test runs them, one at a time, on
// a thread of the test's choosing. Like a storage worker it skips a job whose ticket went stale
// before its turn, unless told to run it anyway (a job that started just as it went stale).
class ManualExecutor {
public:
    ReadAhead::Submit Submit()
    {
        return [this](const files::FolderRef&, files::RequestTicket ticket,
                   std::function<void()> job) {
            std::lock_guard lock(mutex_);
            queue_.push_back({ std::move(ticket), std::move(job) });
        };
    }

    // Runs the oldest job here; false when none is queued. The job is destroyed here too, as a
    // storage worker destroys it.
    bool RunNext(bool evenIfStale = false)
    {
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return false;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        if (evenIfStale || job.ticket.Current())
            job.work();
        return true;
    }

    void RunAll(bool evenIfStale = false)
    {
        while (RunNext(evenIfStale)) { }
    }

    // Runs the oldest job on a thread of its own, for a job the test holds inside.
    std::thread RunNextElsewhere()
    {
        return std::thread([this] { (void)RunNext(); });
    }

    std::size_t Queued()
    {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    struct Job {
        files::RequestTicket ticket;
        std::function<void()> work;
    };
    std::mutex mutex_;
    std::deque<Job> queue_;
};

// A preparation that makes a small sound from memory and, for the names the test holds, waits
// inside until the test lets it finish. Each sound's buffer is watched, so the test knows
// when and whether the sound was destroyed.
class FakePreparation {
public:
    static constexpr std::size_t kHeadBytes = 44;

    ReadAhead::Prepare Prepare()
    {
        return [this](const files::FolderRef&, const std::string& name) {
            auto sound = std::make_unique<PreparedSound>();
            sound->head.emplace(kHeadBytes, static_cast<unsigned char>(name.front()));
            sound->buffer = std::make_shared<sonabel::sound::PrefetchBuffer>(1, 16);
            std::unique_lock lock(mutex_);
            started_.push_back(name);
            made_[name] = sound->buffer;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_.contains(name); });
            return sound;
        };
    }

    void Hold(const std::string& name)
    {
        std::lock_guard lock(mutex_);
        held_.insert(name);
    }

    void Release(const std::string& name)
    {
        std::lock_guard lock(mutex_);
        held_.erase(name);
        changed_.notify_all();
    }

    void WaitUntilStarted(const std::string& name)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock,
            [&] { return std::find(started_.begin(), started_.end(), name) != started_.end(); });
    }

    Names Started()
    {
        std::lock_guard lock(mutex_);
        return started_;
    }

    // Whether the sound prepared for `name` still exists; false when none was made.
    bool Alive(const std::string& name)
    {
        std::lock_guard lock(mutex_);
        const auto found = made_.find(name);
        return found != made_.end() && !found->second.expired();
    }

    // Whether `sound` is the one prepared for `name`.
    bool IsTheOneMadeFor(const PreparedSound* sound, const std::string& name)
    {
        std::lock_guard lock(mutex_);
        const auto found = made_.find(name);
        return sound && found != made_.end() && found->second.lock() == sound->buffer;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> held_;
    Names started_;
    std::map<std::string, std::weak_ptr<sonabel::sound::PrefetchBuffer>> made_;
};

} // namespace

// ReadAhead's bookkeeping against every order in which a play, the window's wishes and a
// preparation on a storage worker can meet, with the worker and the volume played by the test.
class ReadAheadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void preparesTheNearestNamesUpToTheBound_data();
    void preparesTheNearestNamesUpToTheBound();
    void takeWaitsForAPreparationRunningAndGetsIt();
    void takeOfAQueuedPreparationDropsItAndGivesNothing_data();
    void takeOfAQueuedPreparationDropsItAndGivesNothing();
    void takeOfANameNotPreparedGivesNothing_data();
    void takeOfANameNotPreparedGivesNothing();
    void aClaimedSoundSurvivesAWantForItsNeighboursUntilTaken_data();
    void aClaimedSoundSurvivesAWantForItsNeighboursUntilTaken();
    void anUnclaimedSoundIsLetGoWhenNoLongerWanted();
    void takeGivesNothingWhenClearedWhileItWaits();
    void clearWhileAPreparationRunsLetsGoOfItsResult();
    void letGoHappensOnTheWorkerNeverOnTheCaller_data();
    void letGoHappensOnTheWorkerNeverOnTheCaller();

private:
    ManualExecutor executor_;
    std::unique_ptr<FakePreparation> preparation_;
    std::shared_ptr<ReadAhead> readAhead_;
    // Folders by path alone: the fakes never open them.
    const files::FolderRef folder_
        = std::make_shared<const files::FolderHandle>(files::UniqueFd(), "/music/one");
    const files::FolderRef otherFolder_
        = std::make_shared<const files::FolderHandle>(files::UniqueFd(), "/music/two");
};

void ReadAheadTest::init()
{
    preparation_ = std::make_unique<FakePreparation>();
    readAhead_ = std::make_shared<ReadAhead>(executor_.Submit(), preparation_->Prepare());
}

void ReadAheadTest::cleanup()
{
    readAhead_->Clear();
    executor_.RunAll();
    readAhead_.reset();
    preparation_.reset();
}

void ReadAheadTest::preparesTheNearestNamesUpToTheBound_data()
{
    QTest::addColumn<Names>("wanted");
    QTest::addColumn<Names>("prepared");
    QTest::newRow("fewer than the bound: all of them") << Names { "a", "b" } << Names { "a", "b" };
    QTest::newRow("more than the bound: the nearest three, nearest first")
        << Names { "a", "b", "c", "d", "e" } << Names { "a", "b", "c" };
    QTest::newRow("none") << Names {} << Names {};
}

void ReadAheadTest::preparesTheNearestNamesUpToTheBound()
{
    QFETCH(Names, wanted);
    QFETCH(Names, prepared);
    readAhead_->Want(folder_, wanted);
    executor_.RunAll();
    QCOMPARE(preparation_->Started(), prepared);
    QCOMPARE(readAhead_->HeldBytes(), prepared.size() * FakePreparation::kHeadBytes);
    // Wanting the same names again prepares nothing more.
    readAhead_->Want(folder_, wanted);
    executor_.RunAll();
    QCOMPARE(preparation_->Started(), prepared);
}

void ReadAheadTest::takeWaitsForAPreparationRunningAndGetsIt()
{
    preparation_->Hold("a");
    readAhead_->Want(folder_, { "a" });
    std::thread worker = executor_.RunNextElsewhere();
    preparation_->WaitUntilStarted("a");

    auto taken = std::async(std::launch::async, [&] { return readAhead_->Take(folder_, "a"); });
    QCOMPARE(taken.wait_for(0s), std::future_status::timeout);
    preparation_->Release("a");
    const std::unique_ptr<PreparedSound> sound = taken.get();
    worker.join();

    QVERIFY(preparation_->IsTheOneMadeFor(sound.get(), "a"));
    QCOMPARE(readAhead_->HeldBytes(), std::size_t(0));
    // The play has it: it is not read a second time.
    executor_.RunAll();
    QCOMPARE(preparation_->Started(), Names { "a" });
}

void ReadAheadTest::takeOfAQueuedPreparationDropsItAndGivesNothing_data()
{
    QTest::addColumn<bool>("evenIfStale");
    QTest::newRow("the worker skips the stale job") << false;
    QTest::newRow("a job that starts anyway does nothing") << true;
}

void ReadAheadTest::takeOfAQueuedPreparationDropsItAndGivesNothing()
{
    QFETCH(bool, evenIfStale);
    readAhead_->Want(folder_, { "a" });
    QCOMPARE(executor_.Queued(), std::size_t(1));

    QVERIFY(!readAhead_->Take(folder_, "a"));
    executor_.RunAll(evenIfStale);

    QVERIFY(preparation_->Started().empty());
    QCOMPARE(readAhead_->HeldBytes(), std::size_t(0));
}

void ReadAheadTest::takeOfANameNotPreparedGivesNothing_data()
{
    QTest::addColumn<bool>("inOtherFolder");
    QTest::addColumn<QString>("name");
    QTest::newRow("another name of the folder") << false << QStringLiteral("b");
    QTest::newRow("the same name in another folder") << true << QStringLiteral("a");
}

void ReadAheadTest::takeOfANameNotPreparedGivesNothing()
{
    QFETCH(bool, inOtherFolder);
    QFETCH(QString, name);
    readAhead_->Want(folder_, { "a" });
    executor_.RunAll();
    QVERIFY(!readAhead_->Take(inOtherFolder ? otherFolder_ : folder_, name.toStdString()));
    // What was prepared stays for the play that asks for it.
    QCOMPARE(readAhead_->HeldBytes(), FakePreparation::kHeadBytes);
    QVERIFY(preparation_->IsTheOneMadeFor(readAhead_->Take(folder_, "a").get(), "a"));
}

void ReadAheadTest::aClaimedSoundSurvivesAWantForItsNeighboursUntilTaken_data()
{
    QTest::addColumn<bool>("runningWhenClaimed");
    QTest::newRow("claimed once prepared") << false;
    QTest::newRow("claimed while its preparation runs") << true;
}

// A play claims its sound on the window's thread and takes it later on a storage worker; the
// window names the new neighbours in between.
void ReadAheadTest::aClaimedSoundSurvivesAWantForItsNeighboursUntilTaken()
{
    QFETCH(bool, runningWhenClaimed);
    std::thread worker;
    if (runningWhenClaimed) {
        preparation_->Hold("a");
        readAhead_->Want(folder_, { "a", "b", "c" });
        worker = executor_.RunNextElsewhere();
        preparation_->WaitUntilStarted("a");
    } else {
        readAhead_->Want(folder_, { "a", "b", "c" });
        executor_.RunAll();
    }

    readAhead_->Claim(folder_, "a");
    readAhead_->Want(folder_, { "b", "c", "d" });
    if (runningWhenClaimed) {
        preparation_->Release("a");
        worker.join();
    }
    executor_.RunAll();
    QVERIFY(preparation_->Alive("a"));
    // The claimed sound holds a place of the three: the last name wanted waits for it.
    QCOMPARE(preparation_->Started().size(), std::size_t(3));

    const std::unique_ptr<PreparedSound> sound = readAhead_->Take(folder_, "a");
    QVERIFY(preparation_->IsTheOneMadeFor(sound.get(), "a"));
    executor_.RunAll();
    QCOMPARE(preparation_->Started().back(), std::string("d"));
    QCOMPARE(readAhead_->HeldBytes(), 3 * FakePreparation::kHeadBytes);
}

void ReadAheadTest::anUnclaimedSoundIsLetGoWhenNoLongerWanted()
{
    readAhead_->Want(folder_, { "a", "b", "c" });
    executor_.RunAll();
    readAhead_->Want(folder_, { "b", "c", "d" });
    executor_.RunAll();
    QVERIFY(!preparation_->Alive("a"));
    QVERIFY(!readAhead_->Take(folder_, "a"));
    QCOMPARE(preparation_->Started(), (Names { "a", "b", "c", "d" }));

    // The same names in another folder are other files.
    readAhead_->Want(otherFolder_, { "b" });
    executor_.RunAll();
    QVERIFY(!preparation_->Alive("c"));
    QCOMPARE(preparation_->Started().back(), std::string("b"));
    QVERIFY(!readAhead_->Take(folder_, "b"));
    QVERIFY(preparation_->IsTheOneMadeFor(readAhead_->Take(otherFolder_, "b").get(), "b"));
}

void ReadAheadTest::takeGivesNothingWhenClearedWhileItWaits()
{
    preparation_->Hold("a");
    readAhead_->Want(folder_, { "a" });
    std::thread worker = executor_.RunNextElsewhere();
    preparation_->WaitUntilStarted("a");
    auto taken = std::async(std::launch::async, [&] { return readAhead_->Take(folder_, "a"); });
    QCOMPARE(taken.wait_for(0s), std::future_status::timeout);

    readAhead_->Clear();
    QVERIFY(!taken.get());
    preparation_->Release("a");
    worker.join();
    QVERIFY(!preparation_->Alive("a"));
}

void ReadAheadTest::clearWhileAPreparationRunsLetsGoOfItsResult()
{
    preparation_->Hold("a");
    readAhead_->Want(folder_, { "a", "b" });
    std::thread worker = executor_.RunNextElsewhere();
    preparation_->WaitUntilStarted("a");

    readAhead_->Clear();
    preparation_->Release("a");
    worker.join();
    executor_.RunAll();

    QVERIFY(!preparation_->Alive("a"));
    QCOMPARE(preparation_->Started(), Names { "a" });
    QCOMPARE(readAhead_->HeldBytes(), std::size_t(0));
    QVERIFY(!readAhead_->Take(folder_, "a"));
}

void ReadAheadTest::letGoHappensOnTheWorkerNeverOnTheCaller_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the window wants other names") << QStringLiteral("want");
    QTest::newRow("the window clears") << QStringLiteral("clear");
}

// Closing a file can wait on its volume, so the caller, which may be the window, only hands the
// sound to a worker.
void ReadAheadTest::letGoHappensOnTheWorkerNeverOnTheCaller()
{
    QFETCH(QString, how);
    readAhead_->Want(folder_, { "a" });
    executor_.RunAll();
    QVERIFY(preparation_->Alive("a"));

    if (how == u"want")
        readAhead_->Want(folder_, { "b" });
    else
        readAhead_->Clear();
    QVERIFY(preparation_->Alive("a"));
    QCOMPARE(readAhead_->HeldBytes(), std::size_t(0));

    std::thread worker = executor_.RunNextElsewhere();
    worker.join();
    QVERIFY(!preparation_->Alive("a"));
}

QTEST_GUILESS_MAIN(ReadAheadTest)
#include "ReadAheadTest.moc"
