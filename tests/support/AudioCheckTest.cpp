/*
 * Checks the audio helpers against synthetic signals whose answers are known. These are pure sines
 * at set rates, with optional noise, and tones framed by silence. One test also covers a
 * hand-written two-channel capture file that ends in a partial sample. Each data-driven test pairs
 * a _data method, which adds columns and rows, with a body that fetches the row and asserts.
 */
#include "tests/support/AudioCheck.h"

#include <QtTest>

#include <cmath>
#include <numbers>
#include <random>

namespace support = sonabel::testsupport;

// The audio checks other tests rely on, on signals whose answers are known.
class AudioCheckTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void estimatesTheFrequencyOfATone_data();
    void estimatesTheFrequencyOfATone();
    void findsWhereASoundStartsAndStops_data();
    void findsWhereASoundStartsAndStops();
    void readsTheCaptureFromAFrameOnMixedToMono();
};

static std::vector<float> Silence(std::size_t n)
{
    return std::vector<float>(n, 0.0f);
}

static void AppendSine(
    std::vector<float>& out, double hz, int rate, std::size_t n, float amplitude, double noise = 0)
{
    // The fixed seed makes the noisy row produce the same samples on every run.
    std::mt19937 random(7);
    // A normal distribution needs a positive spread. So 1.0 is used when noise is off, and then it
    // is never sampled.
    std::normal_distribution<double> gauss(0.0, noise > 0 ? noise : 1.0);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate)
                + (noise > 0 ? gauss(random) : 0.0)));
}

void AudioCheckTest::estimatesTheFrequencyOfATone_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("noise");
    QTest::addColumn<double>("expected"); // 0: no tone
    QTest::addColumn<double>("tolerance");
    QTest::newRow("440 Hz at 48 kHz") << 440.0 << 48000 << 0.0 << 440.0 << 0.05;
    QTest::newRow("880 Hz at 44.1 kHz, off the sample grid")
        << 880.0 << 44100 << 0.0 << 880.0 << 0.05;
    // A non-integer frequency checks that the interpolated crossings keep sub-sample timing rather
    // than rounding to whole periods.
    QTest::newRow("261.63 Hz keeps its fraction") << 261.63 << 48000 << 0.0 << 261.63 << 0.05;
    // The amplitude is 0.5, so the hysteresis is about 0.1. That is five times the noise's
    // standard deviation of 0.02, so noise should not re-arm between crossings.
    QTest::newRow("noise near zero does not add crossings")
        << 440.0 << 48000 << 0.02 << 440.0 << 0.5;
    // Linear interpolation between samples costs a little precision at under 3 samples a period.
    QTest::newRow("3 kHz at 8 kHz, few samples a period") << 3000.0 << 8000 << 0.0 << 3000.0 << 0.5;
    // With all-zero samples the peak is 0, so EstimateFrequency returns 0 before counting.
    QTest::newRow("silence has no frequency") << 0.0 << 48000 << 0.0 << 0.0 << 0.0;
}

void AudioCheckTest::estimatesTheFrequencyOfATone()
{
    QFETCH(double, hz);
    QFETCH(int, rate);
    QFETCH(double, noise);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    std::vector<float> signal;
    if (hz > 0)
        AppendSine(signal, hz, rate, static_cast<std::size_t>(rate / 5), 0.5f, noise);
    else
        signal = Silence(static_cast<std::size_t>(rate / 5));
    const double estimate = support::EstimateFrequency(signal, rate);
    QVERIFY2(std::fabs(estimate - expected) <= tolerance, qPrintable(QString::number(estimate)));
}

void AudioCheckTest::findsWhereASoundStartsAndStops_data()
{
    QTest::addColumn<int>("lead");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("trail");
    QTest::newRow("tone with silence on both sides") << 1000 << 4800 << 2000;
    QTest::newRow("tone from the first sample") << 0 << 4800 << 2000;
    // With no trailing silence, fewer than the 480 minimum silent frames follow the tone.
    // EndOfSound must then report the capture's end.
    QTest::newRow("tone still sounding at the end of the capture") << 700 << 4800 << 0;
}

void AudioCheckTest::findsWhereASoundStartsAndStops()
{
    QFETCH(int, lead);
    QFETCH(int, length);
    QFETCH(int, trail);
    constexpr int kRate = 48000;
    std::vector<float> signal = Silence(static_cast<std::size_t>(lead));
    // Starts at a peak so the first sample is audible, as a cut-in sound is.
    for (int i = 0; i < length; ++i)
        signal.push_back(
            0.5f * static_cast<float>(std::cos(2 * std::numbers::pi * 600.0 * i / kRate)));
    signal.resize(signal.size() + static_cast<std::size_t>(trail), 0.0f);

    QCOMPARE(support::FirstAudibleFrame(signal), std::optional<std::size_t>(lead));
    const std::size_t end
        = support::EndOfSound(signal, static_cast<std::size_t>(lead), kRate / 100);
    if (trail == 0)
        QCOMPARE(end, signal.size());
    else
        QVERIFY2(std::abs(int(end) - (lead + length)) <= 1, qPrintable(QString::number(end)));
    const auto tone = support::FindTone(signal, kRate);
    QVERIFY(tone.has_value());
    QCOMPARE(tone->start, std::size_t(lead));
    QVERIFY(std::fabs(tone->hz - 600.0) < 0.05);
    // Checks that nothing audible remains after the reported end, so the end is not cut short
    // inside the tone.
    QVERIFY(!support::FirstAudibleFrame(signal, end).has_value());
}

void AudioCheckTest::readsTheCaptureFromAFrameOnMixedToMono()
{
    QTemporaryDir dir;
    const std::string path = support::UseDiskCapture(dir.path().toStdString());
    QCOMPARE(qgetenv("SDL_DISKAUDIOFILE"), QByteArray(path.c_str()));
    // Four stereo frames. Starting from frame 1, the expected means are (0.5+0.25)/2, (-1+0)/2 and
    // (0.2+0.4)/2.
    const float interleaved[] = { 0.0f, 0.0f, 0.5f, 0.25f, -1.0f, 0.0f, 0.2f, 0.4f };
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(interleaved), sizeof interleaved);
    file.write("xy", 2); // half a sample, as a capture cut mid-write can end
    file.close();
    // The file holds 32 + 2 = 34 bytes. That is 4 whole frames of 8 bytes, and the trailing half
    // sample is ignored.
    QCOMPARE(support::CapturedFrames(path, 2), std::size_t(4));
    const std::vector<float> mono = support::ReadCapturedMono(path, 2, 1);
    QCOMPARE(mono, (std::vector<float> { 0.375f, -0.5f, 0.3f }));
    // Starting at frame 4, which equals the total, returns an empty vector.
    QVERIFY(support::ReadCapturedMono(path, 2, 4).empty());
}

QTEST_GUILESS_MAIN(AudioCheckTest)
#include "AudioCheckTest.moc"
