/*
 * Feeds SoundService::Play one input per row that it cannot play: a missing or unnamed file, wrong
 * bytes, another container, an impossible header, a folder or a FIFO with no writer. It checks
 * that the request returns within 5 s, that LastPlayed reports the default tone, and that the disk
 * capture holds a tone of the default pitch and length. initTestCase sets up the disk capture in
 * the shared temporary folder before any request opens the device. Each row then builds its input
 * in a folder of its own.
 */
#include "platform/files/MountTable.h"
#include "platform/files/StorageWorkers.h"
#include "platform/sound/SoundService.h"
#include "tests/support/AudioCheck.h"
#include "tests/support/WavFixtures.h"
#include "tools/wavgen/WavGen.h"

#include <QtTest>

#include <sndfile.h>

#include <future>
#include <sys/stat.h>
#include <thread>

using sonabel::sound::SoundService;
namespace wavgen = sonabel::wavgen;
namespace support = sonabel::testsupport;
using support::RawWav;
using namespace std::chrono_literals;

// Whatever cannot be played gives the default tone, through the real device: never a crash,
// never a hang, never silence.
class SoundDefaultToneTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void playsTheDefaultToneForWhatCannotBePlayed_data();
    void playsTheDefaultToneForWhatCannotBePlayed();

private:
    // Holds the capture and every row's folder; it is removed when the test object is destroyed.
    QTemporaryDir dir_;
    std::string capture_;
    // The test's own services, made as the program's start makes them.
    sonabel::files::MountTable mounts_;
    // Members are built in declaration order, so mounts_ exists before workers_ takes it, and
    // workers_ exists before service_ does.
    sonabel::files::StorageWorkers workers_ { mounts_ };
    SoundService service_ { workers_ };
};

void SoundDefaultToneTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    capture_ = support::UseDiskCapture(dir_.path().toStdString());
}

// How a row makes the entry at its path: Nothing leaves it absent, Bytes writes the row's bytes,
// Sndfile writes a tone in the row's libsndfile format, Folder makes a directory and Fifo a named
// pipe.
enum class Make { Nothing, Bytes, Sndfile, Folder, Fifo };
Q_DECLARE_METATYPE(Make)

void SoundDefaultToneTest::playsTheDefaultToneForWhatCannotBePlayed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Make>("make");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("sndfileFormat");
    const QString x = QStringLiteral("x.wav");
    QTest::newRow("missing file") << QStringLiteral("no such file.wav") << Make::Nothing
                                  << QByteArray() << 0;
    // An empty name gives an empty path, which no row creates.
    QTest::newRow("empty name") << QString() << Make::Nothing << QByteArray() << 0;
    QTest::newRow("text file named x.wav")
        << x << Make::Bytes << QByteArray("RIFF? no, a note\n") << 0;
    QTest::newRow("empty file") << x << Make::Bytes << QByteArray() << 0;
    QTest::newRow("AIFF content named .wav")
        << x << Make::Sndfile << QByteArray() << (SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    QTest::newRow("FLAC content named .wav")
        << x << Make::Sndfile << QByteArray() << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    QTest::newRow("header with 0 channels")
        << x << Make::Bytes << RawWav({ 1, 0, 44100, 16, 4000 }) << 0;
    QTest::newRow("header with 1025 channels, more than libsndfile reads")
        << x << Make::Bytes << RawWav({ 1, 1025, 44100, 16, 8200 }) << 0;
    QTest::newRow("header with 65535 channels")
        << x << Make::Bytes << RawWav({ 1, 65535, 44100, 16, 8192 }) << 0;
    QTest::newRow("header with rate 0") << x << Make::Bytes << RawWav({ 1, 1, 0, 16, 4000 }) << 0;
    QTest::newRow("header with rate 10,000,000")
        << x << Make::Bytes << RawWav({ 1, 1, 10'000'000, 16, 4000 }) << 0;
    // Keeps only the first 30 bytes of a default header.
    QTest::newRow("header cut off in the fmt chunk")
        << x << Make::Bytes << RawWav({}).left(30) << 0;
    QTest::newRow("folder named x.wav") << x << Make::Folder << QByteArray() << 0;
    // Opening a FIFO for reading blocks until a writer appears, so this row depends on the time
    // limit around the request.
    QTest::newRow("FIFO named x.wav, with no writer") << x << Make::Fifo << QByteArray() << 0;
}

void SoundDefaultToneTest::playsTheDefaultToneForWhatCannotBePlayed()
{
    QFETCH(QString, name);
    QFETCH(Make, make);
    QFETCH(QByteArray, bytes);
    QFETCH(int, sndfileFormat);
    // A folder per row lets several rows use the name x.wav; it is removed when the row ends.
    QTemporaryDir here(dir_.filePath(QStringLiteral("row-XXXXXX")));
    const std::string file = name.isEmpty() ? std::string() : here.filePath(name).toStdString();
    switch (make) {
    case Make::Nothing:
        break;
    case Make::Bytes:
        QVERIFY(support::WriteWavBytes(file, bytes));
        break;
    case Make::Sndfile:
        QVERIFY(wavgen::WriteToneWav(file, { 44100, 1, sndfileFormat, 440.0, 0.3, 0.5 }));
        break;
    case Make::Folder:
        QVERIFY(::mkdir(file.c_str(), 0755) == 0);
        break;
    case Make::Fifo:
        QVERIFY(::mkfifo(file.c_str(), 0644) == 0);
        break;
    }

    SoundService& service = service_;
    const auto format = service.OpenedDeviceFormat();
    // Before the first request opens the device there is no format, so the mark counts one
    // channel.
    const int channels = format ? format->channels : 1;
    const std::size_t mark = support::CapturedFrames(capture_, channels);
    // A hang would be the fault itself, so the request runs where the test can give up on it.
    auto request = std::async(std::launch::async, [&] { service.Play(file); });
    if (request.wait_for(5s) != std::future_status::ready) {
        QTest::qFail("the play request did not return", __FILE__, __LINE__);
        // Returning would run the future's destructor, which waits for the task to end; _Exit ends
        // the process at once.
        std::_Exit(1);
    }
    QCOMPARE(service.LastPlayed(), SoundService::Played::DefaultTone);
    const auto device = service.OpenedDeviceFormat();
    QVERIFY(device.has_value());
    // Frames, not the clock: the disk driver's thread may run late on a busy machine.
    QVERIFY(support::WaitForCapturedFrames(capture_, device->channels,
        mark + static_cast<std::size_t>(0.4 * device->sampleRate), 60s));
    const std::vector<float> heard = support::ReadCapturedMono(capture_, device->channels, mark);
    const auto tone = support::FindTone(heard, device->sampleRate);
    QVERIFY2(tone.has_value(), "the default tone was not heard");
    // The heard pitch must be within 2 Hz of the default tone's.
    QVERIFY2(std::fabs(tone->hz - sonabel::sound::kDefaultToneHz) < 2.0,
        qPrintable(QString::number(tone->hz)));
    // The fades reach the audible level a little after the start and before the end.
    const double seconds = tone->seconds(device->sampleRate);
    QVERIFY2(std::fabs(seconds - sonabel::sound::kDefaultToneMs / 1000.0) < 0.012,
        qPrintable(QString::number(seconds)));
}

QTEST_GUILESS_MAIN(SoundDefaultToneTest)
#include "SoundDefaultToneTest.moc"
