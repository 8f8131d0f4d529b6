/*
 * Checks DecodeWaveHeader, which takes channels, sample rate and bits per sample from offsets 22,
 * 24 and 34 of a header-sized block. It reads them as signed little-endian 16-, 32- and 16-bit
 * numbers without looking at the chunk names. SampleRateText, BitCountText and ChannelText turn
 * those numbers into Japanese labels, and DecodeWaveHeaderPrefix decodes a shorter read as if the
 * missing bytes were zero. Headers are built in memory, and the last test pins the bytes of
 * kFileOpenErrorText.
 */
#include "core/WaveHeader.h"

#include <QTest>

#include <array>

using namespace sonabel::core;
using namespace Qt::StringLiterals;

namespace {

using Block = std::array<unsigned char, kWaveHeaderSize>;

// Writes the low byte first, e.g. 0x0118 becomes 0x18 then 0x01.
void Put16(Block& block, std::size_t offset, unsigned value)
{
    block[offset] = static_cast<unsigned char>(value & 0xFF);
    block[offset + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void Put32(Block& block, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        block[offset + i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// A canonical PCM header; the tests then overwrite the bytes they are about.
Block CanonicalHeader(unsigned channels, std::uint32_t rate, unsigned bits)
{
    Block block {};
    // Copies the first 16 bytes: the RIFF and WAVE ids, a RIFF size and the "fmt " id.
    const char* text = "RIFF\x24\x08\x00\x00WAVEfmt ";
    for (std::size_t i = 0; i < 16; ++i)
        block[i] = static_cast<unsigned char>(text[i]);
    // Format chunk size 16 and format tag 1 (PCM), then the three fields the tests read.
    Put32(block, 16, 16);
    Put16(block, 20, 1);
    Put16(block, 22, channels);
    Put32(block, 24, rate);
    // Byte rate and block align follow from the fields, e.g. 44100 Hz stereo 16-bit gives 176400
    // and 4.
    Put32(block, 28, rate * channels * (bits / 8));
    Put16(block, 32, channels * (bits / 8));
    Put16(block, 34, bits);
    const char* data = "data";
    for (std::size_t i = 0; i < 4; ++i)
        block[36 + i] = static_cast<unsigned char>(data[i]);
    Put32(block, 40, 0x800);
    return block;
}

Block ListChunkFirst()
{
    // "LIST" chunk where "fmt " should be: the fixed offsets read the LIST body.
    Block block {};
    const char* text
        = "RIFF\x00\x10\x00\x00WAVELIST\x1A\x00\x00\x00INFOISFT\x0E\x00\x00\x00Lavf58.76.100\x00";
    for (std::size_t i = 0; i < kWaveHeaderSize; ++i)
        block[i] = static_cast<unsigned char>(text[i]);
    return block;
}

} // namespace

// Registers the array type so it can be a test data column.
Q_DECLARE_METATYPE(Block)

class TestWaveHeader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decode_data()
    {
        QTest::addColumn<Block>("block");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("rateText");
        QTest::addColumn<QString>("bitText");
        QTest::addColumn<QString>("channelText");
        QTest::newRow("44100 Hz 16-bit stereo")
            << CanonicalHeader(2, 44100, 16) << 2 << 44100 << 16 << u"サンプル周波数:44100Hz"_s
            << u"ビット数:16bit"_s << u"ステレオ"_s;
        QTest::newRow("one channel is mono")
            << CanonicalHeader(1, 8000, 8) << 1 << 8000 << 8 << u"サンプル周波数:8000Hz"_s
            << u"ビット数:8bit"_s << u"モノラル"_s;
        // In these rows only a channel count of exactly 1 gives mono; 0 and 6 read as stereo.
        QTest::newRow("zero channels say stereo")
            << CanonicalHeader(0, 48000, 24) << 0 << 48000 << 24 << u"サンプル周波数:48000Hz"_s
            << u"ビット数:24bit"_s << u"ステレオ"_s;
        QTest::newRow("six channels say stereo")
            << CanonicalHeader(6, 96000, 32) << 6 << 96000 << 32 << u"サンプル周波数:96000Hz"_s
            << u"ビット数:32bit"_s << u"ステレオ"_s;
        {
            // 0xFFFF in a signed 16-bit field and 0xFFFFFFFF in the signed 32-bit rate both read
            // as -1.
            Block block = CanonicalHeader(0xFFFF, 0xFFFFFFFF, 0xFFFF);
            QTest::newRow("0xFFFF fields and FF FF FF FF rate read as -1")
                << block << -1 << -1 << -1 << u"サンプル周波数:-1Hz"_s << u"ビット数:-1bit"_s
                << u"ステレオ"_s;
        }
        {
            Block block = CanonicalHeader(0x8000, 0x80000000, 0x8000);
            QTest::newRow("top bits set give the most negative values")
                << block << -32768 << static_cast<int>(INT32_MIN) << -32768
                << u"サンプル周波数:-2147483648Hz"_s << u"ビット数:-32768bit"_s << u"ステレオ"_s;
        }
        {
            Block block = CanonicalHeader(0x7FFF, 0x7FFFFFFF, 0x7FFF);
            QTest::newRow("largest positive values")
                << block << 32767 << static_cast<int>(INT32_MAX) << 32767
                << u"サンプル周波数:2147483647Hz"_s << u"ビット数:32767bit"_s << u"ステレオ"_s;
        }
        {
            Block block = CanonicalHeader(1, 22050, 16);
            // Only the low half of the chunk size is rewritten, which is enough since its high
            // half is already zero.
            Put16(block, 16, 40); // an extensible format chunk: same field positions
            Put16(block, 20, 0xFFFE);
            QTest::newRow("extensible format keeps field positions")
                << block << 1 << 22050 << 16 << u"サンプル周波数:22050Hz"_s << u"ビット数:16bit"_s
                << u"モノラル"_s;
        }
        {
            // Bytes 22-23 "FO" of INFO, 24-27 "ISFT", 34-35 "vf" of the software name.
            QTest::newRow("list chunk first: numbers come from its bytes")
                << ListChunkFirst() << 0x4F46 << 0x54465349 << 0x6676
                << u"サンプル周波数:1413894985Hz"_s << u"ビット数:26230bit"_s << u"ステレオ"_s;
        }
    }
    void decode()
    {
        QFETCH(Block, block);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(int, bits);
        QFETCH(QString, rateText);
        QFETCH(QString, bitText);
        QFETCH(QString, channelText);
        const WaveHeaderFields fields = DecodeWaveHeader(block);
        QCOMPARE(fields.channels, channels);
        QCOMPARE(fields.sampleRate, rate);
        QCOMPARE(fields.bitsPerSample, bits);
        QCOMPARE(QString::fromStdString(SampleRateText(fields.sampleRate)), rateText);
        QCOMPARE(QString::fromStdString(BitCountText(fields.bitsPerSample)), bitText);
        QCOMPARE(QString::fromStdString(ChannelText(fields.channels)), channelText);
    }

    // A file shorter than the header leaves bytes unread; they read as zero, never as leftovers.
    void shortFile_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bits");
        QTest::newRow("empty file: all zero") << 0 << 0 << 0 << 0;
        // Channels sit in bytes 22-23; 23 bytes hold only byte 22, the low byte 2, and the high
        // byte reads as 0.
        QTest::newRow("23 bytes: half a channel field") << 23 << 2 << 0 << 0;
        QTest::newRow("26 bytes: the low half of the rate") << 26 << 2 << (96000 & 0xFFFF) << 0;
        // 0x118 is 280; with 35 bytes only its low byte, 0x18 = 24, arrives.
        QTest::newRow("35 bytes: the low byte of the bit count") << 35 << 2 << 96000 << 24;
        QTest::newRow("36 bytes: all three fields") << 36 << 2 << 96000 << 0x118;
        QTest::newRow("44 bytes: whole header") << 44 << 2 << 96000 << 0x118;
    }
    void shortFile()
    {
        QFETCH(int, length);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(int, bits);
        // A bit count of 0x118 has a nonzero high byte, so a cut before byte 36 visibly changes
        // the value.
        const Block block = CanonicalHeader(2, 96000, 0x118);
        const WaveHeaderFields fields
            = DecodeWaveHeaderPrefix(std::span(block.data(), static_cast<std::size_t>(length)));
        QCOMPARE(fields.channels, channels);
        QCOMPARE(fields.sampleRate, rate);
        QCOMPARE(fields.bitsPerSample, bits);
    }

    void fileOpenError_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::newRow("the open error text") << u"File open ERR"_s;
    }
    void fileOpenError()
    {
        QFETCH(QString, expected);
        // The text is built from data() and size(), so it need not end in a terminator.
        QCOMPARE(QString::fromUtf8(
                     kFileOpenErrorText.data(), static_cast<qsizetype>(kFileOpenErrorText.size())),
            expected);
    }
};

QTEST_APPLESS_MAIN(TestWaveHeader)
#include "tst_waveheader.moc"
