/*
 * Checks WaveDecoder, which opens a WAVE file from a descriptor and hands out float frames. Tones
 * in every encoding must decode at their pitch, the edges of the channel and rate ranges must
 * open, files that are not playable waves must be refused with an OpenError, out-of-range float
 * samples must be clamped, and no open may leave a descriptor behind. Each test writes its file
 * into a fresh temporary directory, opens it with OpenForReading and passes the descriptor to
 * WaveDecoder::Open. Where a decoder comes back, the test drains it with DecodeAll. Files are
 * written by libsndfile through WriteToneWav, or built byte by byte to reach fields libsndfile
 * would not write.
 */
#include "platform/sound/WaveDecoder.h"
#include "platform/files/OpenForReading.h"
#include "tests/support/AudioCheck.h"
#include "tests/support/WavFixtures.h"
#include "tools/wavgen/WavGen.h"

#include <QtTest>

#include <sndfile.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

using sonabel::sound::WaveDecoder;
namespace wavgen = sonabel::wavgen;
namespace support = sonabel::testsupport;
using support::RawWav;

// Lets OpenError be a QTest data column, as refusesWhatIsNotAPlayableWave_data uses it.
Q_DECLARE_METATYPE(WaveDecoder::OpenError)

class WaveDecoderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void decodesEveryEncodingAtItsPitch_data();
    void decodesEveryEncodingAtItsPitch();
    void acceptsTheEdgesOfTheRanges_data();
    void acceptsTheEdgesOfTheRanges();
    void refusesWhatIsNotAPlayableWave_data();
    void refusesWhatIsNotAPlayableWave();
    void clampsOutOfRangeFloatSamples();
    void leavesNoDescriptorOpenAfterAnyOpen_data();
    void leavesNoDescriptorOpenAfterAnyOpen();

private:
    std::string path(const char* name) const
    {
        return dir_->filePath(QString::fromUtf8(name)).toStdString();
    }
    std::unique_ptr<QTemporaryDir> dir_;
};

// Runs before each test function, so each one works in an empty directory of its own and a name
// such as tone.wav never meets an earlier file.
void WaveDecoderTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Reads up to 1000 frames at a time until readFrames returns 0, keeping got * channels samples of
// each block, so a short last block adds only what it holds.
static std::vector<float> DecodeAll(WaveDecoder& decoder)
{
    std::vector<float> all;
    std::vector<float> block(1000 * static_cast<std::size_t>(decoder.channels()));
    while (const std::size_t got = decoder.readFrames(block.data(), 1000))
        all.insert(all.end(), block.begin(),
            block.begin() + static_cast<std::ptrdiff_t>(got) * decoder.channels());
    return all;
}

void WaveDecoderTest::decodesEveryEncodingAtItsPitch_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("hz");
    for (const wavgen::NamedFormat& f : wavgen::WaveEncodings()) {
        QTest::addRow("%s mono 44100 Hz", f.name) << f.format << 44100 << 1 << 440.0;
        // This SF_INFO is 44100 frames at 48000 Hz in 2 channels; a stereo row is added only for
        // encodings libsndfile accepts that way.
        SF_INFO info { 44100, 48000, 2, f.format, 0, 0 };
        if (sf_format_check(&info))
            QTest::addRow("%s stereo 48000 Hz", f.name) << f.format << 48000 << 2 << 660.0;
    }
    const int pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    QTest::newRow("999 Hz, below what was once the lowest rate") << pcm16 << 999 << 1 << 100.0;
    QTest::newRow("highest accepted rate, 768000 Hz") << pcm16 << 768000 << 1 << 1000.0;
    QTest::newRow("33 channels") << pcm16 << 8000 << 33 << 500.0;
    QTest::newRow("1024 channels, the most libsndfile reads") << pcm16 << 8000 << 1024 << 500.0;
    QTest::newRow("big-endian RIFX, 16-bit")
        << (SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG) << 44100 << 1 << 440.0;
    QTest::newRow("big-endian RIFX, 24-bit stereo")
        << (SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG) << 48000 << 2 << 660.0;
    QTest::newRow("big-endian RIFX, 32-bit float")
        << (SF_FORMAT_WAV | SF_FORMAT_FLOAT | SF_ENDIAN_BIG) << 22050 << 1 << 330.0;
    QTest::newRow("8-bit at 11025 Hz") << (SF_FORMAT_WAV | SF_FORMAT_PCM_U8) << 11025 << 1 << 300.0;
}

void WaveDecoderTest::decodesEveryEncodingAtItsPitch()
{
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(double, hz);
    const std::string file = path("tone.wav");
    QVERIFY(wavgen::WriteToneWav(file, { rate, channels, format, hz, 0.5, 0.5 }));

    const sonabel::files::UniqueFd fd = sonabel::files::OpenForReading(file);
    QVERIFY(fd);
    WaveDecoder::OpenResult opened = WaveDecoder::Open(fd.get());
    QCOMPARE(opened.error, WaveDecoder::OpenError::None);
    QVERIFY(opened.decoder);
    WaveDecoder& decoder = *opened.decoder;
    QCOMPARE(decoder.channels(), channels);
    QCOMPARE(decoder.sampleRate(), rate);

    const std::vector<float> all = DecodeAll(decoder);
    const auto frames = static_cast<std::int64_t>(all.size()) / channels;
    // ADPCM and GSM pad the last block, so a few more frames than written may come back.
    QVERIFY2(frames >= rate / 2 && frames < rate / 2 + 4096, qPrintable(QString::number(frames)));
    // Only the last channel of each frame is kept; with 1024 channels it is the one farthest from
    // the first, so a channel slip would change what is measured.
    std::vector<float> last(all.size() / static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < last.size(); ++f)
        last[f]
            = all[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channels - 1)];
    // The pitch is taken from the middle 80 percent, starting a tenth in (about frame 2205 at
    // 44100 Hz), so the start and any padded end stay out of the estimate.
    const double heard = support::EstimateFrequency(
        std::span(last).subspan(last.size() / 10, last.size() * 8 / 10), rate);
    QVERIFY2(std::fabs(heard - hz) < 1.0, qPrintable(QStringLiteral("decoded %1 Hz").arg(heard)));
}

void WaveDecoderTest::acceptsTheEdgesOfTheRanges_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::newRow("1 Hz, the lowest rate") << 1 << 1;
    QTest::newRow("7 Hz") << 1 << 7;
    QTest::newRow("768000 Hz, the highest rate") << 1 << 768000;
    QTest::newRow("1024 channels at 1 Hz") << 1024 << 1;
}

// Too short to hear a pitch in: these are about the open, and about reading them to the end.
void WaveDecoderTest::acceptsTheEdgesOfTheRanges()
{
    QFETCH(int, channels);
    QFETCH(int, rate);
    // Three 16-bit frames of each channel: the data is channels * 2 * 3 bytes, 6144 for 1024
    // channels, and decoding must give back exactly 3 * channels samples.
    const std::vector<unsigned char> bytes
        = wavgen::BuildRawWav({ 1, static_cast<std::uint16_t>(channels),
            static_cast<std::uint32_t>(rate), 16, static_cast<std::uint32_t>(channels * 2 * 3) });
    const std::string file = path("edge.wav");
    QVERIFY(wavgen::WriteBytes(file, bytes));
    const sonabel::files::UniqueFd fd = sonabel::files::OpenForReading(file);
    QVERIFY(fd);
    WaveDecoder::OpenResult opened = WaveDecoder::Open(fd.get());
    QCOMPARE(opened.error, WaveDecoder::OpenError::None);
    QCOMPARE(opened.decoder->channels(), channels);
    QCOMPARE(opened.decoder->sampleRate(), rate);
    QCOMPARE(
        DecodeAll(*opened.decoder).size(), std::size_t(3) * static_cast<std::size_t>(channels));
}

void WaveDecoderTest::refusesWhatIsNotAPlayableWave_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("sndfileFormat"); // when not 0, the file is written by libsndfile instead
    QTest::addColumn<WaveDecoder::OpenError>("error");
    // The same fields big-endian, as RIFX holds them.
    auto rifx = [](QByteArray b) {
        b.replace(0, 4, "RIFX");
        for (const int at : { 4, 16, 24, 28, 32, 40 })
            std::reverse(b.begin() + at, b.begin() + at + 4);
        for (const int at : { 20, 22, 34 })
            std::reverse(b.begin() + at, b.begin() + at + 2);
        return b;
    };
    using E = WaveDecoder::OpenError;
    QTest::newRow("empty file") << QByteArray() << 0 << E::NotWave;
    QTest::newRow("text named .wav")
        << QByteArray("just some words, not sound\n") << 0 << E::NotWave;
    QTest::newRow("AIFF content named .wav")
        << QByteArray() << (SF_FORMAT_AIFF | SF_FORMAT_PCM_16) << E::NotWave;
    QTest::newRow("FLAC content named .wav")
        << QByteArray() << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << E::NotWave;
    // Only the first 12 bytes are kept, the RIFF tag, its size and WAVE, so no fmt chunk follows.
    QTest::newRow("header cut short after RIFF WAVE") << RawWav({}).left(12) << 0 << E::Undecodable;
    QTest::newRow("0 channels") << RawWav({ 1, 0, 44100, 16, 400 }) << 0 << E::Undecodable;
    QTest::newRow("1025 channels, more than libsndfile reads")
        << RawWav({ 1, 1025, 44100, 16, 4100 }) << 0 << E::Undecodable;
    QTest::newRow("65535 channels") << RawWav({ 1, 65535, 44100, 16, 4000 }) << 0 << E::Undecodable;
    QTest::newRow("rate 0") << RawWav({ 1, 1, 0, 16, 400 }) << 0 << E::Undecodable;
    // 768001 is one above the highest accepted rate, so this row and the next must fail with
    // SampleRate, the range check's own error, not merely some error.
    QTest::newRow("rate 768001, just above the highest")
        << RawWav({ 1, 1, 768001, 16, 400 }) << 0 << E::SampleRate;
    QTest::newRow("rate 10,000,000") << RawWav({ 1, 1, 10'000'000, 16, 400 }) << 0 << E::SampleRate;
    // libsndfile's parse of this fmt chunk is undefined behaviour (misaligned stores).
    QTest::newRow("MPEG layer III in WAVE")
        << RawWav({ 0x55, 1, 8000, 0, 64 }) << 0 << E::Undecodable;
    QTest::newRow("MPEG layer III in big-endian RIFX")
        << rifx(RawWav({ 0x55, 1, 8000, 0, 64 })) << 0 << E::Undecodable;
    QTest::newRow("unknown format tag")
        << RawWav({ 0x7777, 1, 44100, 16, 400 }) << 0 << E::Undecodable;
}

void WaveDecoderTest::refusesWhatIsNotAPlayableWave()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, sndfileFormat);
    QFETCH(WaveDecoder::OpenError, error);
    const std::string file = path("x.wav");
    if (sndfileFormat != 0) {
        QVERIFY(wavgen::WriteToneWav(file, { 44100, 1, sndfileFormat, 440, 0.1, 0.5 }));
    } else {
        QVERIFY(support::WriteWavBytes(file, bytes));
    }
    const sonabel::files::UniqueFd fd = sonabel::files::OpenForReading(file);
    QVERIFY(fd);
    const WaveDecoder::OpenResult opened = WaveDecoder::Open(fd.get());
    // libsndfile sometimes refuses a bad field itself before our range check sees it; what
    // matters is that it is refused, and for the reason the row names where we check first.
    if (error == WaveDecoder::OpenError::Undecodable)
        QVERIFY(opened.error != WaveDecoder::OpenError::None);
    else
        QCOMPARE(opened.error, error);
    // A refused open never hands back a decoder, whatever error it names.
    QVERIFY(!opened.decoder);
}

void WaveDecoderTest::clampsOutOfRangeFloatSamples()
{
    const std::string file = path("loud.wav");
    // 8000 Hz mono 32-bit float; clipping is switched off for the write, so 3.0, -7.5, NaN and
    // both infinities reach the file as they are.
    SF_INFO info { 0, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 0 };
    {
        SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
        QVERIFY(out);
        sf_command(out, SFC_SET_CLIPPING, nullptr, SF_FALSE);
        const float samples[] = { 0.25f, 3.0f, -7.5f, std::nanf(""), INFINITY, -INFINITY, -0.5f };
        QCOMPARE(sf_writef_float(out, samples, 7), sf_count_t(7));
        QCOMPARE(sf_close(out), 0);
    }
    const sonabel::files::UniqueFd fd = sonabel::files::OpenForReading(file);
    WaveDecoder::OpenResult opened = WaveDecoder::Open(fd.get());
    QVERIFY(opened.decoder);
    const std::vector<float> all = DecodeAll(*opened.decoder);
    // The decoder must bring 3.0 to 1.0 and -7.5 to -1.0, turn NaN and both infinities into 0.0,
    // and pass in-range samples untouched.
    QCOMPARE(all, (std::vector<float> { 0.25f, 1.0f, -1.0f, 0.0f, 0.0f, 0.0f, -0.5f }));
}

// Counts the entries of /proc/self/fd, including . and .. and the descriptor opendir holds; those
// are the same on every call, so only the difference between two counts matters.
static int OpenDescriptors()
{
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++count;
        ::closedir(d);
    }
    return count;
}

void WaveDecoderTest::leavesNoDescriptorOpenAfterAnyOpen_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("decoded to the end") << 0;
    QTest::newRow("refused by libsndfile") << 1;
    QTest::newRow("refused by our range check") << 2;
}

// libsndfile closes the descriptor it was given even when the open fails; a decoder that also
// closed it would close someone else's descriptor later. The caller's own fd must survive.
void WaveDecoderTest::leavesNoDescriptorOpenAfterAnyOpen()
{
    QFETCH(int, kind);
    const std::string file = path("fd.wav");
    if (kind == 0)
        QVERIFY(wavgen::WriteToneWav(file, {}));
    // For kind 1, the unknown format tag 0x7777 is refused by libsndfile. For kind 2, the rate
    // 768001 gets past libsndfile and is refused by the range check.
    const std::vector<unsigned char> bytes
        = wavgen::BuildRawWav(kind == 1 ? wavgen::RawHeader { 0x7777, 1, 44100, 16, 100 }
                                        : wavgen::RawHeader { 1, 1, 768001, 16, 800 });
    if (kind != 0)
        QVERIFY(wavgen::WriteBytes(file, bytes));
    const sonabel::files::UniqueFd fd = sonabel::files::OpenForReading(file);
    QVERIFY(fd);
    const int before = OpenDescriptors();
    // Fifty opens on one descriptor, so a descriptor left open by each open would show as a
    // difference of 50 in the count.
    for (int i = 0; i < 50; ++i) {
        WaveDecoder::OpenResult opened = WaveDecoder::Open(fd.get());
        if (opened.decoder)
            DecodeAll(*opened.decoder);
    }
    QCOMPARE(OpenDescriptors(), before);
    QVERIFY(::fcntl(fd.get(), F_GETFD) >= 0);
}

QTEST_GUILESS_MAIN(WaveDecoderTest)
#include "WaveDecoderTest.moc"
