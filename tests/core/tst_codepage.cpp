/*
 * Table-driven tests of the CodePage helpers: which CP932 bytes lead a double-byte character,
 * ASCII-only lower-casing, comparing while ignoring ASCII case, and EndsWithChar. EndsWithChar
 * must not take the trail byte of a double-byte character for the character being looked for. Each
 * test feeds its data rows through the helper and compares the result with the expected column.
 */
#include "core/CodePage.h"
#include "tests/support/Bytes.h"

#include <QTest>

using namespace sonabel::core;
using sonabel::testsupport::View;

class TestCodePage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The lead ranges are 0x81–0x9F and 0xE0–0xFC; the rows probe each edge from both sides, and
    // 0xA0–0xDF in between holds single-byte half-width katakana.
    void leadBytes_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<bool>("isLead");
        QTest::newRow("ASCII backslash is no lead byte") << 0x5C << false;
        QTest::newRow("0x80 just below the first range") << 0x80 << false;
        QTest::newRow("0x81 opens the first range") << 0x81 << true;
        QTest::newRow("0x95 (lead of 表) is a lead byte") << 0x95 << true;
        QTest::newRow("0x9F closes the first range") << 0x9F << true;
        QTest::newRow("0xA0 between the ranges") << 0xA0 << false;
        QTest::newRow("half-width katakana 0xB1 is single-byte") << 0xB1 << false;
        QTest::newRow("0xDF last half-width katakana") << 0xDF << false;
        QTest::newRow("0xE0 opens the second range") << 0xE0 << true;
        QTest::newRow("0xFC closes the second range") << 0xFC << true;
        QTest::newRow("0xFD above both ranges") << 0xFD << false;
    }
    void leadBytes()
    {
        QFETCH(int, byte);
        QFETCH(bool, isLead);
        // The column is an int, so each value is cast to the unsigned char the helper takes.
        QCOMPARE(IsCp932LeadByte(static_cast<unsigned char>(byte)), isLead);
    }

    void asciiLower_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("lowered");
        QTest::newRow("letters fold, digits and punctuation stay")
            << QByteArray("KICK_01.Wav") << QByteArray("kick_01.wav");
        // '@' and '[' sit just outside A–Z, and '`' and '{' just outside a–z, so they show exactly
        // where folding starts and stops.
        QTest::newRow("bytes around the letter range stay")
            << QByteArray("@[`{") << QByteArray("@[`{");
        QTest::newRow("non-ASCII bytes stay (UTF-8 Ä)")
            << QByteArray("\xC3\x84X") << QByteArray("\xC3\x84x");
        QTest::newRow("empty text") << QByteArray() << QByteArray();
    }
    void asciiLower()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, lowered);
        QCOMPARE(QByteArray::fromStdString(AsciiLower(View(text))), lowered);
        // The single-character overload must agree with the string form byte by byte; the empty
        // row runs no iterations.
        for (qsizetype i = 0; i < text.size(); ++i)
            QCOMPARE(AsciiLower(text[i]), lowered[i]);
    }

    void equalsIgnoringCase_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same letters in other case")
            << QByteArray("D:\\Sounds") << QByteArray("d:\\SOUNDS") << true;
        QTest::newRow("different length") << QByteArray("abc") << QByteArray("abcd") << false;
        // '@' (0x40) and '`' (0x60) differ by 0x20, just as case pairs do, so a fold that only
        // flips that bit would wrongly call them equal.
        QTest::newRow("'@' is not the lower case of '`'")
            << QByteArray("@") << QByteArray("`") << false;
        QTest::newRow("non-ASCII bytes are compared exactly")
            << QByteArray("\xC3\xA4") << QByteArray("\xC3\x84") << false;
        QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
    }
    void equalsIgnoringCase()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);
        QCOMPARE(EqualsIgnoringAsciiCase(View(a), View(b)), equal);
        // Both orders are checked, so the comparison must be symmetric.
        QCOMPARE(EqualsIgnoringAsciiCase(View(b), View(a)), equal);
    }

    void endsWithChar_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<char>("ch");
        QTest::addColumn<bool>("cp932");
        QTest::addColumn<bool>("ends");
        QTest::newRow("CP932 plain backslash at the end")
            << QByteArray("D:\\") << '\\' << true << true;
        // In CP932, 0x95 is a lead byte (0x81–0x9F), so the 0x5C after it is that character's
        // trail byte, not a backslash; the text has to be walked from its start to know this.
        QTest::newRow("CP932 trail byte 0x5C of 表 is no separator")
            << QByteArray("D:\\\x95\x5C") << '\\' << true << false;
        QTest::newRow("CP932 表 then a real backslash")
            << QByteArray("D:\\\x95\x5C\\") << '\\' << true << true;
        // Two double-byte characters in a row, each with trail 0x5C: neither trail may count as a
        // backslash.
        QTest::newRow("CP932 two double-byte chars, second trail 0x5C")
            << QByteArray("\x95\x5C\x83\x5C") << '\\' << true << false;
        QTest::newRow("CP932 half-width katakana then backslash")
            << QByteArray("\xB1\\") << '\\' << true << true;
        // A lead byte at the very end has no trail, so it counts as a character of its own; the
        // last character is then 0x95, which is not '\\'.
        QTest::newRow("CP932 lone lead byte before the end is its own char")
            << QByteArray("a\x95") << '\\' << true << false;
        QTest::newRow("CP932 other last char") << QByteArray("D:\\a") << '\\' << true << false;
        QTest::newRow("CP932 empty text") << QByteArray() << '\\' << true << false;
        QTest::newRow("UTF-8 slash at the end") << QByteArray("/home/") << '/' << false << true;
        QTest::newRow("UTF-8 表 then slash")
            << QByteArray("/\xE8\xA1\xA8/") << '/' << false << true;
        QTest::newRow("UTF-8 no slash at the end")
            << QByteArray("/\xE8\xA1\xA8") << '/' << false << false;
        // Under UTF-8 there are no lead bytes, so the final 0x5C is taken as a backslash.
        QTest::newRow("UTF-8 a CP932 byte pair is plain bytes")
            << QByteArray("\x95\x5C") << '\\' << false << true;
    }
    void endsWithChar()
    {
        QFETCH(QByteArray, text);
        QFETCH(char, ch);
        QFETCH(bool, cp932);
        QFETCH(bool, ends);
        // The cp932 column chooses the code page the text is walked in.
        QCOMPARE(EndsWithChar(View(text), ch, cp932 ? CodePage::Cp932 : CodePage::Utf8), ends);
    }
};

// The helpers work on plain bytes, so no application object is made.
QTEST_APPLESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
