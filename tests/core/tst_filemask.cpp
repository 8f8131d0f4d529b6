#include "core/FileMask.h"

#include <QTest>

using namespace sonabel::core;

namespace {

std::string_view View(const QByteArray& bytes)
{
    return { bytes.constData(), static_cast<std::size_t>(bytes.size()) };
}

} // namespace

class TestFileMask : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matches_data()
    {
        QTest::addColumn<QByteArray>("mask");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("cp932");
        QTest::addColumn<bool>("matches");
        QTest::newRow("*.wav takes KICK.WAV")
            << QByteArray("*.wav") << QByteArray("KICK.WAV") << false << true;
        QTest::newRow("*.wav takes Snare.Wav")
            << QByteArray("*.wav") << QByteArray("Snare.Wav") << false << true;
        QTest::newRow("*.wav takes hat.wav")
            << QByteArray("*.wav") << QByteArray("hat.wav") << false << true;
        QTest::newRow("mask letter case ignored too")
            << QByteArray("*.WAV") << QByteArray("hat.wav") << false << true;
        QTest::newRow("*.wav refuses x.wave")
            << QByteArray("*.wav") << QByteArray("x.wave") << false << false;
        QTest::newRow("*.wav refuses x.wav.bak")
            << QByteArray("*.wav") << QByteArray("x.wav.bak") << false << false;
        QTest::newRow("*.wav refuses xwav")
            << QByteArray("*.wav") << QByteArray("xwav") << false << false;
        QTest::newRow("*.wav takes the bare .wav")
            << QByteArray("*.wav") << QByteArray(".wav") << false << true;
        QTest::newRow("* needs backtracking: a.wav.wav")
            << QByteArray("*.wav") << QByteArray("a.wav.wav") << false << true;
        QTest::newRow("? takes exactly one char")
            << QByteArray("kick?.wav") << QByteArray("kick1.wav") << false << true;
        QTest::newRow("? refuses none")
            << QByteArray("kick?.wav") << QByteArray("kick.wav") << false << false;
        QTest::newRow("? refuses two")
            << QByteArray("kick?.wav") << QByteArray("kick12.wav") << false << false;
        QTest::newRow("? takes a UTF-8 表 whole")
            << QByteArray("?.wav") << QByteArray("\xE8\xA1\xA8.wav") << false << true;
        QTest::newRow("? takes a CP932 表 whole")
            << QByteArray("?.wav") << QByteArray("\x95\x5C.wav") << true << true;
        QTest::newRow("CP932 literal \\ never meets a trail byte")
            << QByteArray("*\\*") << QByteArray("\x95\x5C.wav") << true << false;
        QTest::newRow("CP932 trail byte letters are not folded")
            << QByteArray("*\x82\x61*") << QByteArray("\x82\x41.wav") << true << false;
        QTest::newRow("CP932 trail byte letters in the mask stay as written")
            << QByteArray("*\x82\x41*") << QByteArray("a\x82\x41.wav") << true << true;
        QTest::newRow("CP932 double-byte literal matches itself")
            << QByteArray("*\x95\x5C*") << QByteArray("a\x95\x5C.wav") << true << true;
        QTest::newRow("second pattern of a ';' list")
            << QByteArray("*.aif;*.wav") << QByteArray("x.WAV") << false << true;
        QTest::newRow("blanks around patterns ignored")
            << QByteArray(" *.aif ; *.wav ") << QByteArray("x.wav") << false << true;
        QTest::newRow("none of the patterns")
            << QByteArray("*.aif;*.wav") << QByteArray("x.mp3") << false << false;
        QTest::newRow("empty mask matches nothing")
            << QByteArray("") << QByteArray("x.wav") << false << false;
        QTest::newRow("only separators match nothing")
            << QByteArray(";;") << QByteArray("x.wav") << false << false;
        QTest::newRow("* takes anything")
            << QByteArray("*") << QByteArray("anything") << false << true;
        QTest::newRow("exact name without wildcards")
            << QByteArray("Kick.wav") << QByteArray("KICK.WAV") << false << true;
        QTest::newRow("many stars stay linear and right")
            << QByteArray("*a*a*a*a*a*b")
            << QByteArray(
                   "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")
            << false << false;
        QTest::newRow("empty name only for a star")
            << QByteArray("*") << QByteArray() << false << true;
    }
    void matches()
    {
        QFETCH(QByteArray, mask);
        QFETCH(QByteArray, name);
        QFETCH(bool, cp932);
        QFETCH(bool, matches);
        const FileMask fileMask(View(mask), cp932 ? CodePage::Cp932 : CodePage::Utf8);
        QCOMPARE(fileMask.Matches(View(name)), matches);
    }
};

QTEST_APPLESS_MAIN(TestFileMask)
#include "tst_filemask.moc"
