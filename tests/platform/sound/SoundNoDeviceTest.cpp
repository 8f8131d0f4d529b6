/*
 * Checks that, with SDL_AUDIODRIVER naming a driver that does not exist, Play and Stop return
 * within 5 s. Afterwards there must be no opened device format, LastPlayed must be Nothing and
 * there must be no first audible time. The rows run in order on one service, so the last one plays
 * a valid file after the earlier rows have already met the missing device.
 */
#include "platform/files/MountTable.h"
#include "platform/files/StorageWorkers.h"
#include "platform/sound/SoundService.h"
#include "tools/wavgen/WavGen.h"

#include <QtTest>

#include <future>

using sonabel::sound::SoundService;
using namespace std::chrono_literals;

// Runs with an audio driver that does not exist: every request returns, nothing plays, and
// nothing crashes.
class SoundNoDeviceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requestsReturnAndPlayNothing_data();
    void requestsReturnAndPlayNothing();

private:
    // The test's own services, made as the program's start makes them.
    sonabel::files::MountTable mounts_;
    sonabel::files::StorageWorkers workers_ { mounts_ };
    SoundService service_ { workers_ };
};

void SoundNoDeviceTest::requestsReturnAndPlayNothing_data()
{
    QTest::addColumn<bool>("validFile");
    QTest::addColumn<bool>("stop");
    QTest::newRow("a valid file") << true << false;
    QTest::newRow("a missing file, which would play the default tone") << false << false;
    QTest::newRow("a stop request") << false << true;
    QTest::newRow("a valid file again, after the device was found missing") << true << false;
}

void SoundNoDeviceTest::requestsReturnAndPlayNothing()
{
    QFETCH(bool, validFile);
    QFETCH(bool, stop);
    // The test fails at once unless it runs with this driver.
    QVERIFY2(qgetenv("SDL_AUDIODRIVER") == "dummy-nonexistent",
        "this test needs the nonexistent driver");
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("tone.wav")).toStdString();
    if (validFile)
        QVERIFY(sonabel::wavgen::WriteToneWav(file, {}));
    SoundService& service = service_;
    auto request = std::async(std::launch::async, [&] {
        if (stop)
            service.Stop();
        else
            service.Play(validFile ? file : std::string("missing.wav"));
    });
    if (request.wait_for(5s) != std::future_status::ready) {
        QTest::qFail("the request did not return", __FILE__, __LINE__);
        // Returning would block in the future's destructor until the request ends; _Exit leaves at
        // once.
        std::_Exit(1);
    }
    QVERIFY(!service.OpenedDeviceFormat().has_value());
    QCOMPARE(service.LastPlayed(), SoundService::Played::Nothing);
    QVERIFY(!service.FirstAudibleTime().has_value());
}

QTEST_GUILESS_MAIN(SoundNoDeviceTest)
#include "SoundNoDeviceTest.moc"
