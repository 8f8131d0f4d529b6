/*
 * Checks that ShowWaveInfo fills Label2, Label3 and Label4 with the sample rate, bit count and
 * channel text read from a named file's header, and shows "File open ERR" when the name cannot be
 * opened as a file. Each test gets a fresh ProgramUnderTest on the temporary folder. It writes
 * x.wav, shows previous.wav so stale captions would be caught, and puts a sentinel into Label1. It
 * then calls ShowWaveInfo and polls Label2 with QTRY_COMPARE. The whole case runs once per
 * storage-grace row, and PastTheGrace selects which status-line behaviour is expected.
 */
#include "forms/tavu.h"
#include "tests/forms/ProgramUnderTest.h"
#include "tools/wavgen/WavGen.h"

#include <QtTest>

#include <sndfile.h>

#include <sys/stat.h>

namespace wavgen = sonabel::wavgen;
using namespace Qt::StringLiterals;

// The header summary of the real browser window: what the three info labels show for a file
// of the browse folder, named by its bare name as the list hands it over.
class TestWaveInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();
    void showsTheThreeFieldsOfTheHeader_data();
    void showsTheThreeFieldsOfTheHeader();
    void showsFileOpenErrWhenTheNameCannotBeOpened_data();
    void showsFileOpenErrWhenTheNameCannotBeOpened();

private:
    // Joins a bare name onto the temporary folder, the same folder the program is built on, so the
    // test writes the file that ShowWaveInfo is later handed by bare name.
    [[nodiscard]] std::string path(const char* name) const
    {
        return dir_.filePath(QString::fromUtf8(name)).toStdString();
    }
    // Fills the labels from another file first, so a test sees whether any of its texts remain.
    void showPreviousFile();
    // Within the grace the status line is not touched; past it, it says "Loading.." until the
    // header comes, and is emptied then.
    static void checkStatusWhileReading();
    [[nodiscard]] static QString statusAfterReading();

    // Lives for the whole test case; the files in it are removed per test in cleanup.
    QTemporaryDir dir_;
    // Rebuilt in init and destroyed in cleanup before that test's files are removed.
    std::unique_ptr<ProgramUnderTest> program_;
};

namespace {

// Put into Label1 before each read; if it is still there afterwards, the status line was never
// touched.
constexpr auto kStatusSentinel = u"状態はそのまま";

// The fields are unsigned and written as given, so rows can place out-of-range patterns such as
// 0xFFFF into the 16-bit fields; every file carries 64 data bytes.
std::vector<unsigned char> CanonicalHeader(
    std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    wavgen::RawHeader header;
    header.channels = channels;
    header.sampleRate = rate;
    header.bitsPerSample = bits;
    header.dataBytes = 64;
    return wavgen::BuildRawWav(header);
}

QByteArray Bytes(const std::vector<unsigned char>& bytes)
{
    return QByteArray(
        reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// A list chunk where the format chunk should be, and the format chunk after it.
QByteArray ListChunkFirst()
{
    // The 12-byte RIFF/WAVE preamble, then a 34-byte list chunk, so the real format chunk starts
    // at byte 46 instead of 12.
    QByteArray bytes("RIFF\x64\x00\x00\x00WAVE", 12);
    bytes += QByteArray("LIST\x1a\x00\x00\x00INFOISFT\x0e\x00\x00\x00Lavf58.76.100\x00", 34);
    const std::vector<unsigned char> canonical = CanonicalHeader(2, 44100, 16);
    // Drops the canonical file's own 12-byte preamble so only one RIFF header is present.
    bytes += Bytes(canonical).mid(12);
    return bytes;
}

} // namespace

void TestWaveInfo::initTestCase_data()
{
    // Each grace row repeats every test function; the checks below read PastTheGrace to know which
    // row is running.
    ProgramUnderTest::AddStorageGraceRows();
}

void TestWaveInfo::initTestCase()
{
    QVERIFY(dir_.isValid());
}

void TestWaveInfo::init()
{
    // A new program per test keeps no state from an earlier read; the main form must be shown
    // before Form1 is used.
    program_ = std::make_unique<ProgramUnderTest>(dir_.path());
    program_->ShowMainForm();
}

void TestWaveInfo::cleanup()
{
    program_.reset();
    // A test may leave x.wav as a folder, FIFO or dangling link; lstat examines the entry itself
    // rather than its absent target, rmdir handles the folder, unlink everything else, and names
    // that do not exist are skipped.
    for (const char* name : { "x.wav", "previous.wav" }) {
        const std::string file = path(name);
        struct stat st { };
        if (::lstat(file.c_str(), &st) == 0)
            QVERIFY(S_ISDIR(st.st_mode) ? ::rmdir(file.c_str()) == 0 : ::unlink(file.c_str()) == 0);
    }
}

void TestWaveInfo::showPreviousFile()
{
    // 8000 Hz differs from the rate of every data row, so a Label2 left over from this file fails
    // the later QTRY_COMPARE instead of passing by accident.
    QVERIFY(wavgen::WriteBytes(path("previous.wav"), CanonicalHeader(1, 8000, 8)));
    Form1->ShowWaveInfo("previous.wav");
    QTRY_COMPARE(Form1->Label2->Caption(), QStringLiteral("サンプル周波数:8000Hz"));
    QCOMPARE(Form1->Label3->Caption(), QStringLiteral("ビット数:8bit"));
    QCOMPARE(Form1->Label4->Caption(), QStringLiteral("モノラル"));
}

void TestWaveInfo::checkStatusWhileReading()
{
    // Called right after ShowWaveInfo returns, before any polling lets events run.
    QCOMPARE(Form1->Label1->Caption(),
        ProgramUnderTest::PastTheGrace() ? u"Loading.."_s : QString::fromUtf16(kStatusSentinel));
}

QString TestWaveInfo::statusAfterReading()
{
    return ProgramUnderTest::PastTheGrace() ? QString() : QString::fromUtf16(kStatusSentinel);
}

void TestWaveInfo::showsTheThreeFieldsOfTheHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("bits");
    QTest::addColumn<QString>("channels");
    // The format value is an int so libsndfile's SF_FORMAT flags can be OR-ed into it.
    QTest::addColumn<int>("writtenBySndfile"); // a libsndfile format; 0 writes `bytes` as they are

    const auto header = [](std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
        return Bytes(CanonicalHeader(channels, rate, bits));
    };
    QTest::newRow("canonical 44100 Hz 16-bit stereo")
        << header(2, 44100, 16) << u"サンプル周波数:44100Hz"_s << u"ビット数:16bit"_s
        << u"ステレオ"_s << 0;
    QTest::newRow("one channel is mono") << header(1, 22050, 8) << u"サンプル周波数:22050Hz"_s
                                         << u"ビット数:8bit"_s << u"モノラル"_s << 0;
    QTest::newRow("zero channels count as stereo")
        << header(0, 44100, 16) << u"サンプル周波数:44100Hz"_s << u"ビット数:16bit"_s
        << u"ステレオ"_s << 0;
    QTest::newRow("six channels count as stereo")
        << header(6, 48000, 24) << u"サンプル周波数:48000Hz"_s << u"ビット数:24bit"_s
        << u"ステレオ"_s << 0;
    // Across these rows only a channel count of exactly 1 gives mono; every other value, including
    // 0 and 0xFFFF, gives stereo.
    QTest::newRow("channel field 0xFFFF is -1, stereo")
        << header(0xFFFF, 44100, 16) << u"サンプル周波数:44100Hz"_s << u"ビット数:16bit"_s
        << u"ステレオ"_s << 0;
    QTest::newRow("bits field 0xFFFF is sign-extended to -1")
        << header(2, 44100, 0xFFFF) << u"サンプル周波数:44100Hz"_s << u"ビット数:-1bit"_s
        << u"ステレオ"_s << 0;
    QTest::newRow("rate of four 0xFF bytes is -1")
        << header(2, 0xFFFFFFFF, 16) << u"サンプル周波数:-1Hz"_s << u"ビット数:16bit"_s
        << u"ステレオ"_s << 0;
    QTest::newRow("bits field 0x8000 is the most negative 16-bit value")
        << header(1, 44100, 0x8000) << u"サンプル周波数:44100Hz"_s << u"ビット数:-32768bit"_s
        << u"モノラル"_s << 0;
    // "FO" of INFO at 22, "ISFT" at 24, "vf" of the software name at 34.
    QTest::newRow("list chunk first: numbers from that chunk's bytes")
        << ListChunkFirst() << u"サンプル周波数:1413894985Hz"_s << u"ビット数:26230bit"_s
        << u"ステレオ"_s << 0;
    // In the canonical layout channels sit at bytes 22–23, rate at 24–27 and bits at 34–35; 20
    // bytes stop before all three.
    QTest::newRow("20-byte file: the missing fields read as zeros")
        << header(2, 44100, 16).left(20) << u"サンプル周波数:0Hz"_s << u"ビット数:0bit"_s
        << u"ステレオ"_s << 0;
    // 30 bytes include channels and rate but end before the bit count at byte 34.
    QTest::newRow("30-byte file: rate and channels read, bit count zero")
        << header(1, 11025, 16).left(30) << u"サンプル周波数:11025Hz"_s << u"ビット数:0bit"_s
        << u"モノラル"_s << 0;
    QTest::newRow("empty file: all zeros")
        << QByteArray() << u"サンプル周波数:0Hz"_s << u"ビット数:0bit"_s << u"ステレオ"_s << 0;
    // The bytes column is unused here; the file comes from WriteToneWav at 96000 Hz with two
    // channels.
    QTest::newRow("extensible format, written by libsndfile")
        << QByteArray() << u"サンプル周波数:96000Hz"_s << u"ビット数:24bit"_s << u"ステレオ"_s
        << (SF_FORMAT_WAVEX | SF_FORMAT_PCM_24);
}

void TestWaveInfo::showsTheThreeFieldsOfTheHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rate);
    QFETCH(QString, bits);
    QFETCH(QString, channels);
    QFETCH(int, writtenBySndfile);
    const std::string file = path("x.wav");
    if (writtenBySndfile != 0) {
        QVERIFY(wavgen::WriteToneWav(file, { 96000, 2, writtenBySndfile, 440, 0.05, 0.5 }));
        const std::vector<unsigned char> written = wavgen::ReadBytes(file);
        // Byte 16 is the low byte of the format chunk's size field.
        QVERIFY(written.size() > 44);
        // The format chunk of an extensible file is 40 bytes long, not 16.
        QCOMPARE(written[16], static_cast<unsigned char>(40));
    } else {
        // Written exactly as given, including the empty array, which leaves a zero-length file.
        QVERIFY(wavgen::WriteBytes(file,
            std::span(reinterpret_cast<const unsigned char*>(bytes.constData()),
                static_cast<std::size_t>(bytes.size()))));
    }
    showPreviousFile();
    // Set after showPreviousFile, whose own read may already have changed Label1 once past the
    // grace.
    Form1->Label1->setCaption(QString::fromUtf16(kStatusSentinel));

    Form1->ShowWaveInfo("x.wav");

    checkStatusWhileReading();
    QTRY_COMPARE(Form1->Label2->Caption(), rate);
    QCOMPARE(Form1->Label3->Caption(), bits);
    QCOMPARE(Form1->Label4->Caption(), channels);
    QCOMPARE(Form1->Label1->Caption(), statusAfterReading());
    // No input, however malformed, may raise a message box.
    QVERIFY(program_->App().MessageBoxCalls().empty());
}

void TestWaveInfo::showsFileOpenErrWhenTheNameCannotBeOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << u"missing"_s;
    QTest::newRow("empty name") << u"empty name"_s;
    QTest::newRow("folder named x.wav") << u"folder"_s;
    QTest::newRow("FIFO named x.wav: no hang") << u"fifo"_s;
    QTest::newRow("link to nowhere") << u"dangling link"_s;
}

void TestWaveInfo::showsFileOpenErrWhenTheNameCannotBeOpened()
{
    QFETCH(QString, kind);
    const std::string file = path("x.wav");
    std::string name = "x.wav";
    // "missing" creates nothing, so x.wav simply does not exist.
    if (kind == u"empty name")
        name.clear();
    else if (kind == u"folder")
        QVERIFY(::mkdir(file.c_str(), 0755) == 0);
    else if (kind == u"fifo")
        QVERIFY(::mkfifo(file.c_str(), 0644) == 0);
    else if (kind == u"dangling link")
        QVERIFY(::symlink("nowhere.wav", file.c_str()) == 0);
    showPreviousFile();
    Form1->Label1->setCaption(QString::fromUtf16(kStatusSentinel));

    Form1->ShowWaveInfo(name);

    checkStatusWhileReading();
    QTRY_COMPARE(Form1->Label2->Caption(), QStringLiteral("File open ERR"));
    // The captions left by previous.wav must be emptied, not kept.
    QCOMPARE(Form1->Label3->Caption(), QString());
    QCOMPARE(Form1->Label4->Caption(), QString());
    QCOMPARE(Form1->Label1->Caption(), statusAfterReading());
    QVERIFY(program_->App().MessageBoxCalls().empty());
}

QTEST_MAIN(TestWaveInfo)
#include "tst_waveinfo.moc"
