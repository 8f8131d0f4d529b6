#include "platform/files/MountTable.h"
#include "platform/files/StorageWorkers.h"
#include "platform/sound/SoundService.h"
#include "tests/support/AudioCheck.h"
#include "tools/wavgen/WavGen.h"

#include <QtTest>

#include <sndfile.h>

#include <csignal>
#include <thread>
#include <unistd.h>

using sonabel::sound::SoundService;
namespace wavgen = sonabel::wavgen;
namespace support = sonabel::testsupport;
using namespace std::chrono_literals;

// Plays real files through SDL's disk driver and checks the samples that reached the device.
// One SoundService per process, so every test here shares one open device and one capture.
class SoundPlaybackTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void playsEachFileAtItsPitch_data();
    void playsEachFileAtItsPitch();
    void playsWideBigEndianAndSlowFiles_data();
    void playsWideBigEndianAndSlowFiles();
    void keepsResampledNoiseWithinFullScale();
    void keepsTheLastMillisecondsWhenResampling_data();
    void keepsTheLastMillisecondsWhenResampling();
    void resolvesARelativeNameAgainstTheCurrentFolder();
    void newPlayCutsOffTheSoundThatPlays();
    void stopLeavesSilence();
    void stopWithNothingPlayingDoesNothing();
    void leavesTheTerminationSignalsAlone_data();
    void leavesTheTerminationSignalsAlone();

private:
    std::string path(const QString& name) const { return dir_.filePath(name).toStdString(); }
    // Plays `name` and returns the captured mono samples from just before the request to
    // `after` past it.
    std::vector<float> playAndCapture(const std::string& name, std::chrono::milliseconds after);
    // Waits until the device has taken `after` more audio than at frame `mark`. The disk driver
    // writes in real time; waiting for its frames rather than for the clock holds on a busy
    // machine, where the driver's thread may run late.
    bool waitForCapture(std::size_t mark, std::chrono::milliseconds after) const;

    QTemporaryDir dir_;
    std::string capture_;
    struct sigaction termBefore_ { };
    struct sigaction intBefore_ { };
    sonabel::sound::DeviceFormat device_;
    // The test's own services, made as the program's start makes them.
    sonabel::files::MountTable mounts_;
    sonabel::files::StorageWorkers workers_ { mounts_ };
    SoundService service_ { workers_ };
};

void SoundPlaybackTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    capture_ = support::UseDiskCapture(dir_.path().toStdString());
    QVERIFY(!service_.OpenedDeviceFormat().has_value());
    // As in the program, which installs no handlers of its own; QtTest's would hide SDL's,
    // since SDL only replaces a default disposition.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    QVERIFY(::sigaction(SIGTERM, nullptr, &termBefore_) == 0);
    QVERIFY(::sigaction(SIGINT, nullptr, &intBefore_) == 0);
    // Opens the device; an empty sound keeps the capture silent.
    QVERIFY(wavgen::WriteToneWav(path(QStringLiteral("empty.wav")), { 44100, 1, 0, 440, 0, 0.5 }));
    service_.Play(path(QStringLiteral("empty.wav")));
    const auto format = service_.OpenedDeviceFormat();
    QVERIFY2(format.has_value(), "the disk audio driver did not open");
    device_ = *format;
    QVERIFY(device_.sampleRate > 0 && device_.channels > 0 && device_.periodFrames > 0);
    QVERIFY(support::WaitForCapturedFrames(capture_, device_.channels, 1, 2s));
}

std::vector<float> SoundPlaybackTest::playAndCapture(
    const std::string& name, std::chrono::milliseconds after)
{
    const std::size_t mark = support::CapturedFrames(capture_, device_.channels);
    service_.Play(name);
    // The sound begins once Play returns, however long a busy machine took to get it that far
    // while the device went on writing silence: the wait for its frames starts from there.
    waitForCapture(support::CapturedFrames(capture_, device_.channels), after);
    return support::ReadCapturedMono(capture_, device_.channels, mark);
}

bool SoundPlaybackTest::waitForCapture(std::size_t mark, std::chrono::milliseconds after) const
{
    const auto frames = static_cast<std::size_t>(
        std::chrono::duration<double>(after).count() * device_.sampleRate);
    return support::WaitForCapturedFrames(capture_, device_.channels, mark + frames, 60s);
}

void SoundPlaybackTest::playsEachFileAtItsPitch_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("hz");
    for (const wavgen::NamedFormat& f : wavgen::WaveEncodings()) {
        QTest::addRow("%s, mono 44100 Hz", f.name) << f.format << 44100 << 1 << 440.0;
        SF_INFO info { 0, 22050, 2, f.format, 0, 0 };
        if (sf_format_check(&info))
            QTest::addRow("%s, stereo 22050 Hz", f.name) << f.format << 22050 << 2 << 523.25;
    }
    const int pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    for (const int rate : { 22050, 44100, 48000, 96000 }) {
        QTest::addRow("PCM 16-bit, mono %d Hz", rate) << pcm16 << rate << 1 << 440.0;
        QTest::addRow("PCM 16-bit, stereo %d Hz", rate) << pcm16 << rate << 2 << 440.0;
    }
    QTest::newRow("GSM 6.10 at its own 8000 Hz")
        << (SF_FORMAT_WAV | SF_FORMAT_GSM610) << 8000 << 1 << 440.0;
    QTest::newRow("6 channels, mixed to the device's") << pcm16 << 48000 << 6 << 700.0;
    QTest::newRow("20 channels, folded before SDL sees them") << pcm16 << 44100 << 20 << 700.0;
}

void SoundPlaybackTest::playsEachFileAtItsPitch()
{
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(double, hz);
    constexpr double kSeconds = 0.25;
    const std::string file = path(QStringLiteral("tone.wav"));
    QVERIFY(wavgen::WriteToneWav(file, { rate, channels, format, hz, kSeconds, 0.5 }));

    SF_INFO info {};
    SNDFILE* written = sf_open(file.c_str(), SFM_READ, &info);
    QVERIFY(written);
    sf_close(written);
    // ADPCM and GSM pad their last block, and what the padding decodes to is part of the file.
    const double fileSeconds = double(info.frames) / rate;

    const std::vector<float> heard = playAndCapture(file, 550ms);
    QCOMPARE(service_.LastPlayed(), SoundService::Played::File);
    const int deviceRate = device_.sampleRate;
    const auto tone = support::FindTone(heard, deviceRate);
    QVERIFY2(tone.has_value(), "nothing was heard");
    const double hzHeard = support::EstimateFrequency(
        std::span(heard).subspan(tone->start + static_cast<std::size_t>(deviceRate / 100),
            static_cast<std::size_t>((kSeconds - 0.03) * deviceRate)),
        deviceRate);
    QVERIFY2(std::fabs(hzHeard - hz) < 2.0, qPrintable(QStringLiteral("heard %1 Hz").arg(hzHeard)));
    const double seconds = tone->seconds(deviceRate);
    QVERIFY2(seconds > kSeconds - 0.012 && seconds < fileSeconds + 0.012,
        qPrintable(QStringLiteral("heard for %1 s of %2 s").arg(seconds).arg(fileSeconds)));
}

void SoundPlaybackTest::playsWideBigEndianAndSlowFiles_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("hz");
    const int pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    QTest::newRow("big-endian RIFX, 16-bit") << (pcm16 | SF_ENDIAN_BIG) << 44100 << 1 << 440.0;
    QTest::newRow("big-endian RIFX, 32-bit float stereo")
        << (SF_FORMAT_WAV | SF_FORMAT_FLOAT | SF_ENDIAN_BIG) << 48000 << 2 << 660.0;
    QTest::newRow("33 channels, mixed down") << pcm16 << 44100 << 33 << 700.0;
    // Slow rates keep the many channels cheap enough for a busy machine to play on time.
    QTest::newRow("256 channels, which SDL's 8 bits would read as 0")
        << pcm16 << 4000 << 256 << 300.0;
    QTest::newRow("1024 channels, the most libsndfile reads") << pcm16 << 1000 << 1024 << 100.0;
    QTest::newRow("999 Hz, played at its rate") << pcm16 << 999 << 1 << 100.0;
    QTest::newRow("100 Hz, played at its rate") << pcm16 << 100 << 1 << 20.0;
}

// Files the service once answered with the default tone although libsndfile reads them.
void SoundPlaybackTest::playsWideBigEndianAndSlowFiles()
{
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(double, hz);
    constexpr double kSeconds = 0.5;
    const std::string file = path(QStringLiteral("odd.wav"));
    QVERIFY(wavgen::WriteToneWav(file, { rate, channels, format, hz, kSeconds, 0.5 }));

    const std::vector<float> heard = playAndCapture(file, 1200ms);
    QCOMPARE(service_.LastPlayed(), SoundService::Played::File);
    const int deviceRate = device_.sampleRate;
    const auto tone = support::FindTone(heard, deviceRate);
    QVERIFY2(tone.has_value(), "nothing was heard");
    const double hzHeard = support::EstimateFrequency(
        std::span(heard).subspan(tone->start + static_cast<std::size_t>(deviceRate / 20),
            static_cast<std::size_t>((kSeconds - 0.1) * deviceRate)),
        deviceRate);
    QVERIFY2(std::fabs(hzHeard - hz) < 1.0, qPrintable(QStringLiteral("heard %1 Hz").arg(hzHeard)));
    // The resampler's filter spreads each edge over a few of the file's own samples.
    const double seconds = tone->seconds(deviceRate);
    const double spread = 12.0 / rate + 0.012;
    QVERIFY2(seconds > kSeconds - spread && seconds < kSeconds + spread,
        qPrintable(QStringLiteral("heard for %1 s").arg(seconds)));
}

// Full-scale noise makes the resampler overshoot; what reaches the device stays in [-1, 1].
void SoundPlaybackTest::keepsResampledNoiseWithinFullScale()
{
    const std::string file = path(QStringLiteral("noise.wav"));
    constexpr int kRate = 22050;
    std::vector<float> noise(static_cast<std::size_t>(kRate * 3 / 10));
    std::uint32_t x = 12345;
    for (float& v : noise) {
        x = x * 1664525u + 1013904223u;
        v = (x >> 31) != 0 ? 1.0f : -1.0f;
    }
    SF_INFO info { 0, kRate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 0 };
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    QVERIFY(out);
    QCOMPARE(sf_writef_float(out, noise.data(), static_cast<sf_count_t>(noise.size())),
        static_cast<sf_count_t>(noise.size()));
    QCOMPARE(sf_close(out), 0);

    const std::size_t mark = support::CapturedFrames(capture_, device_.channels);
    service_.Play(file);
    const auto frames = static_cast<std::size_t>(0.6 * device_.sampleRate);
    QVERIFY(support::WaitForCapturedFrames(capture_, device_.channels, mark + frames, 60s));
    // Read as one channel, every sample of every channel is checked on its own.
    const std::vector<float> heard
        = support::ReadCapturedMono(capture_, 1, mark * static_cast<std::size_t>(device_.channels));
    float peak = 0;
    for (const float v : heard)
        peak = std::max(peak, std::fabs(v));
    QVERIFY2(peak <= 1.0f, qPrintable(QStringLiteral("peak %1").arg(peak)));
    QVERIFY2(peak > 0.9f, qPrintable(QStringLiteral("peak %1").arg(peak)));
}

void SoundPlaybackTest::keepsTheLastMillisecondsWhenResampling_data()
{
    QTest::addColumn<int>("rate");
    QTest::newRow("22050 Hz file, resampled") << 22050;
    QTest::newRow("11025 Hz file, resampled") << 11025;
    QTest::newRow("file at the device's own rate") << 0;
}

// SDL's resampler holds back its last ~23 ms even after a flush; the tone must still be heard
// to its end, and its final 20 ms must be the tone, not a fade into nothing.
void SoundPlaybackTest::keepsTheLastMillisecondsWhenResampling()
{
    QFETCH(int, rate);
    if (rate == 0)
        rate = device_.sampleRate;
    constexpr double kSeconds = 0.3;
    const std::string file = path(QStringLiteral("tail.wav"));
    QVERIFY(wavgen::WriteToneWav(file, { rate, 1, 0, 1000.0, kSeconds, 0.5 }));
    const std::vector<float> heard = playAndCapture(file, 600ms);
    const auto tone = support::FindTone(heard, device_.sampleRate);
    QVERIFY(tone.has_value());
    const double seconds = tone->seconds(device_.sampleRate);
    QVERIFY2(seconds > kSeconds - 0.002 && seconds < kSeconds + 0.004,
        qPrintable(QString::number(seconds)));
    const auto last20ms = static_cast<std::size_t>(device_.sampleRate / 50);
    const std::span<const float> tail(heard.data() + tone->end - last20ms, last20ms - 48);
    QVERIFY(std::fabs(support::EstimateFrequency(tail, device_.sampleRate) - 1000.0) < 5.0);
    float peak = 0;
    for (float v : tail)
        peak = std::max(peak, std::fabs(v));
    QVERIFY2(peak > 0.45f, qPrintable(QStringLiteral("the last 20 ms peak at %1").arg(peak)));
}

void SoundPlaybackTest::resolvesARelativeNameAgainstTheCurrentFolder()
{
    QVERIFY(wavgen::WriteToneWav(
        path(QStringLiteral("ピアノ C4.wav")), { 44100, 1, 0, 261.63, 0.25, 0.5 }));
    const std::string previous = QDir::currentPath().toStdString();
    QVERIFY(::chdir(dir_.path().toUtf8().constData()) == 0);
    const std::vector<float> heard = playAndCapture("ピアノ C4.wav", 500ms);
    QVERIFY(::chdir(previous.c_str()) == 0);
    QCOMPARE(service_.LastPlayed(), SoundService::Played::File);
    const auto tone = support::FindTone(heard, device_.sampleRate);
    QVERIFY(tone.has_value());
    QVERIFY2(std::fabs(tone->hz - 261.63) < 2.0, qPrintable(QString::number(tone->hz)));
}

void SoundPlaybackTest::newPlayCutsOffTheSoundThatPlays()
{
    const std::string first = path(QStringLiteral("long 440.wav"));
    const std::string second = path(QStringLiteral("short 660.wav"));
    QVERIFY(wavgen::WriteToneWav(first, { 44100, 2, 0, 440.0, 3.0, 0.5 }));
    QVERIFY(wavgen::WriteToneWav(second, { 48000, 1, 0, 660.0, 0.4, 0.5 }));

    const std::size_t mark = support::CapturedFrames(capture_, device_.channels);
    service_.Play(first);
    // From when Play returns, as in playAndCapture: a busy machine may take longer than the
    // first sound's share to get that far, and the second would then cut it off unheard.
    QVERIFY(waitForCapture(support::CapturedFrames(capture_, device_.channels), 400ms));
    service_.Play(second);
    QVERIFY(waitForCapture(support::CapturedFrames(capture_, device_.channels), 600ms));
    const std::vector<float> heard = support::ReadCapturedMono(capture_, device_.channels, mark);

    const int rate = device_.sampleRate;
    const auto start = support::FirstAudibleFrame(heard);
    QVERIFY(start.has_value());
    const std::size_t end
        = support::EndOfSound(heard, *start, static_cast<std::size_t>(rate / 100));
    const double seconds = double(end - *start) / rate;
    // About 0.4 s of the first, then all 0.4 s of the second; the 3 s tone never comes back.
    QVERIFY2(seconds > 0.7 && seconds < 1.0, qPrintable(QString::number(seconds)));
    QVERIFY(!support::FirstAudibleFrame(heard, end).has_value());
    const auto at = [&](double from, double to) {
        return std::span<const float>(heard).subspan(
            static_cast<std::size_t>(from * rate), static_cast<std::size_t>((to - from) * rate));
    };
    const double startSec = double(*start) / rate;
    const double endSec = double(end) / rate;
    QVERIFY(std::fabs(support::EstimateFrequency(at(startSec + 0.05, startSec + 0.3), rate) - 440.0)
        < 2.0);
    QVERIFY(std::fabs(support::EstimateFrequency(at(endSec - 0.35, endSec - 0.02), rate) - 660.0)
        < 2.0);
}

void SoundPlaybackTest::stopLeavesSilence()
{
    const std::string file = path(QStringLiteral("long.wav"));
    QVERIFY(wavgen::WriteToneWav(file, { 44100, 1, 0, 440.0, 3.0, 0.5 }));
    const std::size_t mark = support::CapturedFrames(capture_, device_.channels);
    service_.Play(file);
    QVERIFY(waitForCapture(mark, 300ms));
    service_.Stop();
    QVERIFY(waitForCapture(mark, 1000ms));
    const std::vector<float> heard = support::ReadCapturedMono(capture_, device_.channels, mark);
    const auto tone = support::FindTone(heard, device_.sampleRate);
    QVERIFY(tone.has_value());
    const double seconds = tone->seconds(device_.sampleRate);
    QVERIFY2(seconds > 0.2 && seconds < 0.45, qPrintable(QString::number(seconds)));
    QVERIFY(!support::FirstAudibleFrame(heard, tone->end).has_value());
}

void SoundPlaybackTest::stopWithNothingPlayingDoesNothing()
{
    const std::size_t mark = support::CapturedFrames(capture_, device_.channels);
    service_.Stop();
    service_.Stop();
    QVERIFY(waitForCapture(mark, 200ms));
    const std::vector<float> heard = support::ReadCapturedMono(capture_, device_.channels, mark);
    QVERIFY(heard.size() > static_cast<std::size_t>(device_.sampleRate / 10));
    QVERIFY(!support::FirstAudibleFrame(heard).has_value());
    // The service still plays afterwards.
    const std::string file = path(QStringLiteral("after stop.wav"));
    QVERIFY(wavgen::WriteToneWav(file, { 44100, 1, 0, 550.0, 0.2, 0.5 }));
    const auto tone = support::FindTone(playAndCapture(file, 450ms), device_.sampleRate);
    QVERIFY(tone.has_value());
    QVERIFY(std::fabs(tone->hz - 550.0) < 2.0);
}

void SoundPlaybackTest::leavesTheTerminationSignalsAlone_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM, which the desktop sends at logout") << SIGTERM;
    QTest::newRow("SIGINT, which Ctrl+C sends") << SIGINT;
}

// SDL would otherwise turn these into events nobody reads, and the program would not end.
void SoundPlaybackTest::leavesTheTerminationSignalsAlone()
{
    QFETCH(int, signal);
    QVERIFY(service_.OpenedDeviceFormat().has_value());
    struct sigaction now { };
    QVERIFY(::sigaction(signal, nullptr, &now) == 0);
    const struct sigaction& before = signal == SIGTERM ? termBefore_ : intBefore_;
    QVERIFY(now.sa_handler == before.sa_handler);
    QVERIFY(now.sa_sigaction == before.sa_sigaction);
}

QTEST_GUILESS_MAIN(SoundPlaybackTest)
#include "SoundPlaybackTest.moc"
