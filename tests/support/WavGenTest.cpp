/*
 * Checks the WAV generator three ways: raw headers read back field by field at fixed byte offsets,
 * tones written by WriteToneWav and reopened with libsndfile, and the demo maker run as a child
 * process whose folder is scanned. Pitch is always estimated from the first channel, picked out of
 * interleaved frames. Each slot writes into its own QTemporaryDir.
 */
#include "tools/wavgen/WavGen.h"
#include "tests/support/AudioCheck.h"

#include <QtTest>

#include <sndfile.h>

#include <set>

namespace wavgen = sonabel::wavgen;

// The fixture writer and the demo maker, which many tests and the demo folder stand on.
class WavGenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rawHeaderHoldsEachFieldAsGiven_data();
    void rawHeaderHoldsEachFieldAsGiven();
    void toneHasTheRequestedFormatAndPitch_data();
    void toneHasTheRequestedFormatAndPitch();
    void refusesWhatItCannotWrite_data();
    void refusesWhatItCannotWrite();
    void demoFolderHoldsDistinctPlayableTones();
};

// Reads an unsigned little-endian value of `bytes` bytes at `at`, taking the highest byte first
// and shifting it up; bytes 0x44 0xAC give 0xAC44, which is 44100.
static std::uint32_t Le(const std::vector<unsigned char>& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

void WavGenTest::rawHeaderHoldsEachFieldAsGiven_data()
{
    QTest::addColumn<uint>("tag");
    QTest::addColumn<uint>("channels");
    QTest::addColumn<uint>("rate");
    QTest::addColumn<uint>("bits");
    QTest::addColumn<uint>("dataBytes");
    QTest::newRow("canonical 16-bit stereo") << 1u << 2u << 44100u << 16u << 400u;
    QTest::newRow("0 channels") << 1u << 0u << 44100u << 16u << 10u;
    QTest::newRow("rate 10,000,000 and 40 channels") << 1u << 40u << 10'000'000u << 16u << 80u;
    // Every field at its maximum, and an odd data length that must still give exactly 44 + 7 = 51
    // bytes, with no pad byte, and a RIFF size of 43.
    QTest::newRow("all ones, odd data length")
        << 0xFFFFu << 0xFFFFu << 0xFFFFFFFFu << 0xFFFFu << 7u;
}

void WavGenTest::rawHeaderHoldsEachFieldAsGiven()
{
    QFETCH(uint, tag);
    QFETCH(uint, channels);
    QFETCH(uint, rate);
    QFETCH(uint, bits);
    QFETCH(uint, dataBytes);
    const auto b = wavgen::BuildRawWav({ static_cast<std::uint16_t>(tag),
        static_cast<std::uint16_t>(channels), rate, static_cast<std::uint16_t>(bits), dataBytes });
    QCOMPARE(b.size(), std::size_t(44 + dataBytes));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(b.data()), 4), QByteArray("RIFF"));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(b.data()) + 8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(b.data()) + 36, 4), QByteArray("data"));
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data, so 400
    // data bytes give 436.
    QCOMPARE(Le(b, 4, 4), 36 + dataBytes);
    QCOMPARE(Le(b, 20, 2), tag);
    QCOMPARE(Le(b, 22, 2), channels);
    QCOMPARE(Le(b, 24, 4), rate);
    QCOMPARE(Le(b, 34, 2), bits);
    QCOMPARE(Le(b, 40, 4), dataBytes);
}

void WavGenTest::toneHasTheRequestedFormatAndPitch_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    // One mono 22050 Hz row for each encoding WaveEncodings lists, named after it.
    for (const wavgen::NamedFormat& f : wavgen::WaveEncodings())
        QTest::addRow("%s", f.name) << f.format << 22050 << 1;
    // The path always ends in .wav, so these rows show the container comes from the format flags,
    // not the file name.
    QTest::newRow("AIFF, whatever the name") << (SF_FORMAT_AIFF | SF_FORMAT_PCM_16) << 44100 << 2;
    QTest::newRow("FLAC, whatever the name") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 48000 << 1;
}

void WavGenTest::toneHasTheRequestedFormatAndPitch()
{
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("t.wav")).toStdString();
    QVERIFY(wavgen::WriteToneWav(path, { rate, channels, format, 500.0, 0.3, 0.5 }));
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    QVERIFY(file);
    // Sized for every interleaved sample; reading back the full frame count shows the whole file
    // decodes.
    std::vector<float> all(static_cast<std::size_t>(info.frames * info.channels));
    QCOMPARE(sf_readf_float(file, all.data(), info.frames), info.frames);
    sf_close(file);
    QCOMPARE(info.format & SF_FORMAT_TYPEMASK, format & SF_FORMAT_TYPEMASK);
    QCOMPARE(info.format & SF_FORMAT_SUBMASK, format & SF_FORMAT_SUBMASK);
    QCOMPARE(info.samplerate, rate);
    QCOMPARE(info.channels, channels);
    std::vector<float> first(all.size() / static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = all[i * static_cast<std::size_t>(channels)];
    // Only the first quarter second is measured, 5512 samples at 22050 Hz, which assumes the tone
    // is at least that long; the estimate must land within 1 Hz of 500.
    const double hz = sonabel::testsupport::EstimateFrequency(
        std::span(first).first(static_cast<std::size_t>(rate / 4)), rate);
    QVERIFY2(std::fabs(hz - 500.0) < 1.0, qPrintable(QString::number(hz)));
}

void WavGenTest::refusesWhatItCannotWrite_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("format");
    QTest::newRow("a folder that does not exist")
        << QStringLiteral("no/such/folder/t.wav") << 1 << 0;
    QTest::newRow("0 channels") << QStringLiteral("t.wav") << 0 << 0;
    QTest::newRow("a format libsndfile cannot write")
        << QStringLiteral("t.wav") << 1 << (SF_FORMAT_WAV | SF_FORMAT_VORBIS);
}

void WavGenTest::refusesWhatItCannotWrite()
{
    QFETCH(QString, where);
    QFETCH(int, channels);
    QFETCH(int, format);
    QTemporaryDir dir;
    // Relative names land inside the temporary folder, so the first row names a folder that is
    // surely absent.
    QVERIFY(!wavgen::WriteToneWav(
        dir.filePath(where).toStdString(), { 44100, channels, format, 440, 0.1, 0.5 }));
    // Every row also checks that writing raw bytes into a missing folder reports false.
    QVERIFY(!wavgen::WriteBytes(dir.filePath(QStringLiteral("no/such/folder/b.wav")).toStdString(),
        std::vector<unsigned char> { 1, 2, 3 }));
}

void WavGenTest::demoFolderHoldsDistinctPlayableTones()
{
    QTemporaryDir dir;
    const QString demo = dir.filePath(QStringLiteral("デモ"));
    QProcess maker;
    // The Japanese folder name puts non-ASCII characters in the path, and the folder does not
    // exist yet, so the maker has to create it.
    maker.start(QStringLiteral(SONABEL_MAKE_DEMO), { demo });
    QVERIFY(maker.waitForFinished(30000));
    QCOMPARE(maker.exitStatus(), QProcess::NormalExit);
    QCOMPARE(maker.exitCode(), 0);
    const QStringList names = QDir(demo).entryList(QDir::Files, QDir::Name);
    QVERIFY2(names.size() >= 4, qPrintable(names.join(u',')));
    QVERIFY(names.contains(QStringLiteral("ピアノ C4.wav")));
    std::set<int> pitches;
    std::set<int> rates;
    std::set<int> channelCounts;
    std::set<int> encodings;
    for (const QString& name : names) {
        const std::string path = QDir(demo).filePath(name).toStdString();
        SF_INFO info {};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        QVERIFY2(file, qPrintable(name));
        std::vector<float> all(static_cast<std::size_t>(info.frames * info.channels));
        sf_readf_float(file, all.data(), info.frames);
        sf_close(file);
        QCOMPARE(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
        std::vector<float> left(static_cast<std::size_t>(info.frames));
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = all[i * static_cast<std::size_t>(info.channels)];
        const double hz = sonabel::testsupport::EstimateFrequency(left, info.samplerate);
        // Any file must yield a pitch above 20 Hz; only the piano C4 file is held to a specific
        // value, middle C at 261.63 Hz within 1 Hz.
        QVERIFY2(hz > 20, qPrintable(name));
        if (name == QStringLiteral("ピアノ C4.wav"))
            QVERIFY(std::fabs(hz - 261.63) < 1.0);
        pitches.insert(static_cast<int>(std::lround(hz)));
        rates.insert(info.samplerate);
        channelCounts.insert(info.channels);
        encodings.insert(info.format & SF_FORMAT_SUBMASK);
    }
    // Pitches are rounded before going into the set, so tones at 439.8 and 440.2 Hz would both
    // count as 440 and fail this size check.
    QCOMPARE(pitches.size(), static_cast<std::size_t>(names.size()));
    QVERIFY(rates.size() >= 3);
    QCOMPARE(channelCounts, (std::set<int> { 1, 2 }));
    // A set holds each value at most once, so a count of 1 means at least one file uses that
    // encoding.
    for (const int e : { SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT })
        QVERIFY(encodings.count(e) == 1);
}

QTEST_GUILESS_MAIN(WavGenTest)
#include "WavGenTest.moc"
