#include "platform/files/Pending.h"
#include "platform/files/RequestTicket.h"

#include <QTest>

#include <atomic>
#include <thread>

using namespace sonabel::files;
using namespace std::chrono_literals;

namespace {

// Long enough for any loaded machine: a wait that reaches it means the value never came.
constexpr auto kNeverCame = 30s;

} // namespace

// The two halves of "the latest request wins" that every window handler and storage job rely
// on: a worker's result handed over once, to a waiter or to a callback; and tickets that go
// stale when a newer request is made.
class TestPending : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFirstValueSetIsTheOneKept();
    void aCallbackRunsOnceWhicheverComesFirst_data();
    void aCallbackRunsOnceWhicheverComesFirst();
    void waitForGivesUpAfterItsGraceAndWakesForAValue();
    void ticketsGoStaleWhenANewerOneIsTaken_data();
    void ticketsGoStaleWhenANewerOneIsTaken();
    void aTicketIsCheckedFromAnyThread();
};

void TestPending::theFirstValueSetIsTheOneKept()
{
    Pending<int> pending;
    int calls = 0;
    pending.OnReady([&] { ++calls; });
    pending.Set(1);
    pending.Set(2);
    QVERIFY(pending.WaitFor(0ms));
    QCOMPARE(pending.Value(), 1);
    QCOMPARE(calls, 1);
}

void TestPending::aCallbackRunsOnceWhicheverComesFirst_data()
{
    QTest::addColumn<bool>("setFirst");
    QTest::newRow("set before the callback is given: it runs at once, on the caller") << true;
    QTest::newRow("callback given first: it runs on the thread that sets the value") << false;
}

void TestPending::aCallbackRunsOnceWhicheverComesFirst()
{
    QFETCH(bool, setFirst);
    auto pending = MakePending<std::string>();
    std::atomic<int> calls = 0;
    std::thread::id ranOn;
    std::string seen;
    const auto callback = [&] {
        ++calls;
        ranOn = std::this_thread::get_id();
        seen = pending->Value();
    };
    std::thread::id setter;
    if (setFirst) {
        std::thread worker([&] { pending->Set("ready"); });
        setter = worker.get_id();
        worker.join();
        pending->OnReady(callback);
        QCOMPARE(ranOn, std::this_thread::get_id());
    } else {
        pending->OnReady(callback);
        QCOMPARE(calls.load(), 0);
        std::thread worker([&] { pending->Set("ready"); });
        setter = worker.get_id();
        worker.join();
        QCOMPARE(ranOn, setter);
    }
    QCOMPARE(calls.load(), 1);
    QCOMPARE(seen, std::string("ready"));
}

void TestPending::waitForGivesUpAfterItsGraceAndWakesForAValue()
{
    auto pending = MakePending<int>();
    QVERIFY(!pending->WaitFor(0ms));
    QVERIFY(!pending->WaitFor(1ms));
    std::thread worker([pending] { pending->Set(7); });
    // Wakes when the value comes, long before the grace ends.
    const auto since = std::chrono::steady_clock::now();
    QVERIFY(pending->WaitFor(kNeverCame));
    QVERIFY(std::chrono::steady_clock::now() - since < kNeverCame);
    QCOMPARE(pending->Value(), 7);
    worker.join();
}

void TestPending::ticketsGoStaleWhenANewerOneIsTaken_data()
{
    QTest::addColumn<int>("taken");
    QTest::addColumn<int>("checked");
    QTest::addColumn<bool>("current");
    QTest::newRow("the only ticket is current") << 1 << 0 << true;
    QTest::newRow("the newest of three is current") << 3 << 2 << true;
    QTest::newRow("the first of two is stale") << 2 << 0 << false;
    QTest::newRow("the second of three is stale") << 3 << 1 << false;
}

void TestPending::ticketsGoStaleWhenANewerOneIsTaken()
{
    QFETCH(int, taken);
    QFETCH(int, checked);
    QFETCH(bool, current);
    RequestClock clock;
    RequestClock otherClock;
    const RequestTicket other = otherClock.Next();
    std::vector<RequestTicket> tickets;
    for (int i = 0; i < taken; ++i)
        tickets.push_back(clock.Next());
    QCOMPARE(tickets[static_cast<std::size_t>(checked)].Current(), current);
    // A copy is the same ticket; another clock's tickets are not touched; a ticket from no clock
    // (a job nobody can supersede) never goes stale.
    const RequestTicket copy = tickets[static_cast<std::size_t>(checked)];
    QCOMPARE(copy.Current(), current);
    QVERIFY(other.Current());
    QVERIFY(RequestTicket().Current());
}

// A worker checks the ticket while the window takes new ones: it sees each go stale.
void TestPending::aTicketIsCheckedFromAnyThread()
{
    RequestClock clock;
    const RequestTicket first = clock.Next();
    auto seen = MakePending<bool>();
    std::thread worker([&] {
        while (first.Current()) { }
        seen->Set(true);
    });
    const RequestTicket second = clock.Next();
    QVERIFY(seen->WaitFor(kNeverCame));
    worker.join();
    QVERIFY(second.Current());
}

QTEST_GUILESS_MAIN(TestPending)
#include "tst_pending.moc"
