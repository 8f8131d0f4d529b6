/*
 * Checks FileMask, which holds a ';'-separated list of wildcard patterns and tells whether a byte
 * name matches any of them. It ignores ASCII letter case, and '?' takes one whole character as the
 * chosen code page splits the bytes. Table rows cover '*' backtracking, CP932 lead and trail bytes
 * that are neither folded nor matched as single-byte literals, blank and empty patterns, and
 * broken UTF-8. A second test builds the same mask two ways, "*text" and "**text", and compares
 * them on thousands of random names.
 */
#include "core/FileMask.h"
#include "tests/support/Bytes.h"

#include <QTest>

#include <random>
#include <string>

using namespace sonabel::core;
using sonabel::testsupport::View;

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
        // The first ".wav" at index 1 is not at the end, so '*' must give it up and grow to
        // "a.wav" before the last ".wav" matches.
        QTest::newRow("* needs backtracking: a.wav.wav")
            << QByteArray("*.wav") << QByteArray("a.wav.wav") << false << true;
        QTest::newRow("? takes exactly one char")
            << QByteArray("kick?.wav") << QByteArray("kick1.wav") << false << true;
        QTest::newRow("? refuses none")
            << QByteArray("kick?.wav") << QByteArray("kick.wav") << false << false;
        QTest::newRow("? refuses two")
            << QByteArray("kick?.wav") << QByteArray("kick12.wav") << false << false;
        // '?' consumes all three UTF-8 bytes of the character, or the lead and trail byte in the
        // CP932 row below, leaving ".wav" for the literal part.
        QTest::newRow("? takes a UTF-8 表 whole")
            << QByteArray("?.wav") << QByteArray("\xE8\xA1\xA8.wav") << false << true;
        QTest::newRow("? takes a CP932 表 whole")
            << QByteArray("?.wav") << QByteArray("\x95\x5C.wav") << true << true;
        // The name's only 0x5C follows the lead byte 0x95, so it is read as part of a double-byte
        // character and the mask's backslash finds nothing.
        QTest::newRow("CP932 literal \\ never meets a trail byte")
            << QByteArray("*\\*") << QByteArray("\x95\x5C.wav") << true << false;
        // The mask ends its pair in 'a' and the name ends its pair in 'A'; as trail bytes they are
        // compared exactly, so case folding does not join them.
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
        // The name holds only a's and no 'b', so every way of spreading it over the five stars
        // fails and the row expects false.
        QTest::newRow("many stars stay linear and right")
            << QByteArray("*a*a*a*a*a*b")
            << QByteArray(
                   "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")
            << false << false;
        QTest::newRow("empty name only for a star")
            << QByteArray("*") << QByteArray() << false << true;
        QTest::newRow("name shorter than the suffix")
            << QByteArray("*.wav") << QByteArray("wav") << false << false;
        QTest::newRow("suffix mask meets a name of exactly the suffix, other case")
            << QByteArray("*.WAV") << QByteArray(".Wav") << false << true;
        // In CP932, 0x82 pairs with the following '.', so the name ends in "wav" with no
        // standalone dot before it.
        QTest::newRow("CP932 lead byte takes the dot: no .wav at the end")
            << QByteArray("*.wav") << QByteArray("x\x82.wav") << true << false;
        QTest::newRow("CP932 double-byte character, then .wav")
            << QByteArray("*.wav") << QByteArray("\x95\x5C.wav") << true << true;
        // The same bytes read as UTF-8 form no valid sequence before the dot, and the row expects
        // ".wav" still to be found after them.
        QTest::newRow("UTF-8 stray continuation byte before .wav")
            << QByteArray("*.wav") << QByteArray("x\x82.wav") << false << true;
        QTest::newRow("UTF-8 broken sequence before .wav")
            << QByteArray("*.wav") << QByteArray("x\xE8.wav") << false << true;
        QTest::newRow("suffix mask as the second pattern")
            << QByteArray("kick?.aif;*.wav") << QByteArray("Snare.WAV") << false << true;
        QTest::newRow("suffix mask with a CP932 byte is not a plain suffix")
            << QByteArray("*\x95\x5C") << QByteArray("a\x95\x5C") << true << true;
    }
    void matches()
    {
        QFETCH(QByteArray, mask);
        QFETCH(QByteArray, name);
        QFETCH(bool, cp932);
        QFETCH(bool, matches);
        // The bool column picks the code page that tells FileMask how to split bytes into
        // characters.
        const FileMask fileMask(View(mask), cp932 ? CodePage::Cp932 : CodePage::Utf8);
        QCOMPARE(fileMask.Matches(View(name)), matches);
    }

    // A mask of '*' and plain text is matched by a look at the name's end; "**" before the same
    // text is the same mask on the general path, so the two must agree on every name.
    void suffixAgreesWithGeneralMatch_data()
    {
        QTest::addColumn<QByteArray>("suffix");
        QTest::addColumn<bool>("cp932");
        QTest::newRow(".wav, UTF-8") << QByteArray(".wav") << false;
        QTest::newRow(".wav, CP932") << QByteArray(".wav") << true;
        // 'a' is also a valid CP932 trail byte, so a name ending in a lead byte and 'a' ends with
        // the suffix's bytes but not with its character.
        QTest::newRow("a suffix a CP932 trail byte could start, CP932") << QByteArray("a") << true;
        QTest::newRow("no text: every name, UTF-8") << QByteArray() << false;
    }
    void suffixAgreesWithGeneralMatch()
    {
        QFETCH(QByteArray, suffix);
        QFETCH(bool, cp932);
        const CodePage cp = cp932 ? CodePage::Cp932 : CodePage::Utf8;
        const FileMask fast("*" + suffix.toStdString(), cp);
        const FileMask general("**" + suffix.toStdString(), cp);
        // Letters of the suffix in both cases plus bytes at or above 0x80, so random prefixes can
        // hold lead bytes that would swallow the suffix's first byte.
        const std::string alphabet = "aAwWvV.x\x82\x95\xE8\xA1";
        // A fixed seed makes every run draw the same 5000 names, so a failing name can be
        // reproduced.
        std::mt19937 random(5);
        int matched = 0;
        for (int i = 0; i < 5000; ++i) {
            std::string name;
            // Prefixes are 0 to 5 bytes long.
            const auto length = random() % 6;
            for (unsigned j = 0; j < length; ++j)
                name += alphabet[random() % alphabet.size()];
            // Half the names end in the text, in either case, after whatever came before.
            if (random() % 2 == 0) {
                // Each lowercase letter is uppercased half the time, e.g. 'w' becomes 'W', to
                // check that both paths ignore case alike.
                for (const char c : suffix)
                    name += random() % 2 == 0 && c >= 'a' && c <= 'z'
                        ? static_cast<char>(c - 'a' + 'A')
                        : c;
            }
            const bool matches = fast.Matches(name);
            // The failing name, which may hold bytes outside UTF-8, is printed as the message.
            QVERIFY2(matches == general.Matches(name), name.c_str());
            matched += matches ? 1 : 0;
        }
        // Both answers must occur, or the agreement proves nothing.
        QVERIFY(matched > 0);
        // With no text the mask is just "*", which matches every name, so all 5000 may match and
        // only the first check applies.
        QVERIFY(suffix.isEmpty() || matched < 5000);
    }
};

QTEST_APPLESS_MAIN(TestFileMask)
#include "tst_filemask.moc"
