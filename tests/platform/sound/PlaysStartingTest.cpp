/*
 * Checks the gate a read-ahead consults while a play starts. While a token from Begin is held,
 * MustWait says yes for any other name on the play's mount point, in any folder, but not for the
 * name being played or for a name on another volume. Dropping every token releases the waits. A
 * token also keeps the gate alive after its last other owner lets go.
 */
#include "platform/sound/PlaysStarting.h"

#include <QtTest>

#include <atomic>
#include <thread>

using sonabel::sound::PlaysStarting;
namespace files = sonabel::files;

namespace {

// Wraps a path in a folder reference with a default-constructed descriptor; these tests never open
// it.
files::FolderRef MakeFolder(const std::string& path)
{
    return std::make_shared<const files::FolderHandle>(files::UniqueFd(), path);
}

} // namespace

class PlaysStartingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readAheadWaitsOnlyForAnotherNameOnItsVolume_data();
    void readAheadWaitsOnlyForAnotherNameOnItsVolume();
    void aWaitEndsWhenThePlayHasStarted();
    void aPlayDroppedAfterTheGateIsGoneStillEnds();
};

void PlaysStartingTest::readAheadWaitsOnlyForAnotherNameOnItsVolume_data()
{
    // Each row asks about one name while a.wav in /share/x is starting; waits is the expected
    // answer.
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<bool>("sameFolder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("waits");
    QTest::newRow("a neighbour on the share of the play") << "/share" << true << "b.wav" << true;
    QTest::newRow("a name of another folder on that share") << "/share" << false << "a.wav" << true;
    QTest::newRow("the name being played: the play takes it")
        << "/share" << true << "a.wav" << false;
    QTest::newRow("a name on another volume") << "/other" << true << "b.wav" << false;
}

void PlaysStartingTest::readAheadWaitsOnlyForAnotherNameOnItsVolume()
{
    QFETCH(QString, mountPoint);
    QFETCH(bool, sameFolder);
    QFETCH(QString, name);
    QFETCH(bool, waits);
    auto gate = std::make_shared<PlaysStarting>();
    const files::FolderRef folder = MakeFolder("/share/x");
    const files::FolderRef other = MakeFolder("/share/y");
    // With nothing begun, no name waits.
    QVERIFY(!gate->MustWait("/share", folder, "b.wav"));
    std::shared_ptr<void> play = gate->Begin("/share", folder, "a.wav");
    QCOMPARE(
        gate->MustWait(mountPoint.toStdString(), sameFolder ? folder : other, name.toStdString()),
        waits);
    // Dropping the only token ends the play, so the same question then never waits.
    play.reset();
    QVERIFY(
        !gate->MustWait(mountPoint.toStdString(), sameFolder ? folder : other, name.toStdString()));
}

void PlaysStartingTest::aWaitEndsWhenThePlayHasStarted()
{
    auto gate = std::make_shared<PlaysStarting>();
    const files::FolderRef folder = MakeFolder("/share/x");
    std::shared_ptr<void> first = gate->Begin("/share", folder, "a.wav");
    std::shared_ptr<void> second = gate->Begin("/share", folder, "c.wav");
    // Two plays on one share: the read-ahead's Wait must outlast the first and end only with the
    // second.
    std::atomic<bool> waited { false };
    std::thread readAhead([&] {
        gate->Wait("/share", folder, "b.wav");
        waited = true;
    });
    first.reset();
    // One play still starting holds it back; the join below waits for the last to end.
    QVERIFY(gate->MustWait("/share", folder, "b.wav"));
    second.reset();
    readAhead.join();
    QVERIFY(waited);
}

void PlaysStartingTest::aPlayDroppedAfterTheGateIsGoneStillEnds()
{
    auto gate = std::make_shared<PlaysStarting>();
    // Observes the gate without owning it, so expiry shows when its last owner is gone.
    std::weak_ptr<PlaysStarting> watched = gate;
    std::shared_ptr<void> play = gate->Begin("/share", MakeFolder("/share/x"), "a.wav");
    gate.reset();
    // The job that holds the play keeps what it ends alive.
    QVERIFY(!watched.expired());
    play.reset();
    // With the token gone, nothing owns the gate any more.
    QVERIFY(watched.expired());
}

QTEST_GUILESS_MAIN(PlaysStartingTest)
#include "PlaysStartingTest.moc"
