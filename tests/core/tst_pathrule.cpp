/*
 * Checks JoinPath, which appends a name to a folder with one separator between them, adding the
 * separator only when the folder does not already end in it. With the backslash rule and CP932,
 * the folder is split into characters from its start, so a 0x5C that is the trail byte of a
 * double-byte character does not count as an ending separator. Under UTF-8 or the slash rule, the
 * last byte alone decides. Called with only folder and name, JoinPath uses the slash and UTF-8.
 */
#include "core/PathRule.h"
#include "tests/support/Bytes.h"

#include <QByteArray>
#include <QObject>
#include <QTest>

#include <string>

using sonabel::core::CodePage;
using sonabel::core::JoinPath;
using sonabel::core::Separator;
using sonabel::testsupport::Bytes;
using sonabel::testsupport::ToBytes;

// The two enums must be registered as metatypes before they can serve as test data columns.
Q_DECLARE_METATYPE(Separator)
Q_DECLARE_METATYPE(CodePage)

class TestPathRule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void joinsWithExactlyOneSeparator_data();
    void joinsWithExactlyOneSeparator();
    void defaultsToSlashAndUtf8_data();
    void defaultsToSlashAndUtf8();
};

void TestPathRule::joinsWithExactlyOneSeparator_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<Separator>("separator");
    QTest::addColumn<CodePage>("codePage");
    QTest::addColumn<QByteArray>("expected");

    const auto bs = Separator::Backslash;
    const auto sl = Separator::Slash;
    const auto sjis = CodePage::Cp932;
    const auto utf8 = CodePage::Utf8;

    QTest::newRow("drive root C:\\ gets no second backslash")
        << QByteArray("C:\\") << QByteArray("kick.wav") << bs << sjis << QByteArray("C:\\kick.wav");
    QTest::newRow("drive root D:\\ gets no second backslash")
        << QByteArray("D:\\") << QByteArray("kick.wav") << bs << sjis << QByteArray("D:\\kick.wav");
    QTest::newRow("folder two levels down gets one backslash")
        << QByteArray("C:\\Sounds\\Drums") << QByteArray("kick.wav") << bs << sjis
        << QByteArray("C:\\Sounds\\Drums\\kick.wav");
    // 0x95 is a lead byte, so the final 0x5C belongs to its character and a backslash is still
    // appended.
    QTest::newRow("CP932 trail byte 0x5C of the last character is not a separator")
        << QByteArray("C:\\\x95\x5C") << QByteArray("kick.wav") << bs << sjis
        << QByteArray("C:\\\x95\x5C\\kick.wav");
    QTest::newRow("CP932 trail byte 0x5C of so (0x83 0x5C) is not a separator")
        << QByteArray("C:\\\x83\x5C") << QByteArray("kick.wav") << bs << sjis
        << QByteArray("C:\\\x83\x5C\\kick.wav");
    QTest::newRow("CP932 backslash after a double-byte character is a separator")
        << QByteArray("C:\\\x95\x5C\\") << QByteArray("kick.wav") << bs << sjis
        << QByteArray("C:\\\x95\x5C\\kick.wav");
    // Read from the start, 0x81 takes 0x95 as its trail byte, leaving the final 0x5C a standalone
    // backslash, so nothing is added. Pairing from the end would take 0x95 0x5C as one character
    // instead.
    QTest::newRow("CP932 pairs are counted from the start, not from the end")
        << QByteArray("C:\\\x81\x95\x5C") << QByteArray("kick.wav") << bs << sjis
        << QByteArray("C:\\\x81\x95\x5C"
                      "kick.wav");
    // 0xB1 is a single-byte character in CP932, not a lead byte, so the backslash after it is a
    // real separator.
    QTest::newRow("CP932 single-byte katakana before a backslash leaves it a separator")
        << QByteArray("C:\\\xB1\\") << QByteArray("kick.wav") << bs << sjis
        << QByteArray("C:\\\xB1\\kick.wav");
    // The lead byte has no trail byte to pair with, and since the last byte is not 0x5C a
    // backslash is added.
    QTest::newRow("CP932 lone lead byte at the end is no backslash") << QByteArray(
        "C:\\\x95") << QByteArray("kick.wav") << bs << sjis << QByteArray("C:\\\x95\\kick.wav");
    QTest::newRow("CP932 name bytes are appended unchanged")
        << QByteArray("C:\\Sounds") << QByteArray("\x95\x5C.wav") << bs << sjis
        << QByteArray("C:\\Sounds\\\x95\x5C.wav");
    QTest::newRow("UTF-8 backslash rule takes a trailing 0x5C as the separator")
        << QByteArray("C:\\Sounds\\") << QByteArray("kick.wav") << bs << utf8
        << QByteArray("C:\\Sounds\\kick.wav");
    // Only the chosen separator counts: "C:/" ends in a slash, so a backslash is still added.
    QTest::newRow("backslash rule does not take a slash for its separator")
        << QByteArray("C:/") << QByteArray("kick.wav") << bs << sjis << QByteArray("C:/\\kick.wav");
    QTest::newRow("slash root gets no second slash")
        << QByteArray("/") << QByteArray("kick.wav") << sl << utf8 << QByteArray("/kick.wav");
    QTest::newRow("slash folder gets one slash") << QByteArray("/home/a") << QByteArray("kick.wav")
                                                 << sl << utf8 << QByteArray("/home/a/kick.wav");
    QTest::newRow("slash folder that ends in a slash gets none") << QByteArray(
        "/home/a/") << QByteArray("kick.wav") << sl << utf8 << QByteArray("/home/a/kick.wav");
    QTest::newRow("UTF-8 folder ending in a Japanese character gets one slash")
        << QByteArray("/home/\xE9\x9F\xB3/\xE8\xA1\xA8") << QByteArray("kick.wav") << sl << utf8
        << QByteArray("/home/\xE9\x9F\xB3/\xE8\xA1\xA8/kick.wav");
    QTest::newRow("slash rule keeps a trailing backslash as part of the folder name") << QByteArray(
        "/home/a\\") << QByteArray("kick.wav") << sl << utf8 << QByteArray("/home/a\\/kick.wav");
    // With the slash rule, the trailing 0x5C, trail byte or not, is never a separator.
    QTest::newRow("CP932 folder on Linux ending in 0x5C trail byte gets a slash")
        << QByteArray("/mnt/\x95\x5C") << QByteArray("kick.wav") << sl << sjis
        << QByteArray("/mnt/\x95\x5C/kick.wav");
    // An empty folder has no last byte, so the result starts with the separator.
    QTest::newRow("empty folder does not end in the separator")
        << QByteArray("") << QByteArray("kick.wav") << sl << utf8 << QByteArray("/kick.wav");
    // An empty name still gets the separator, so the result ends in it.
    QTest::newRow("empty name leaves the folder with one separator")
        << QByteArray("/home/a") << QByteArray("") << sl << utf8 << QByteArray("/home/a/");
}

void TestPathRule::joinsWithExactlyOneSeparator()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    QFETCH(Separator, separator);
    QFETCH(CodePage, codePage);
    QFETCH(QByteArray, expected);

    QCOMPARE(ToBytes(JoinPath(Bytes(folder), Bytes(name), separator, codePage)), expected);
}

void TestPathRule::defaultsToSlashAndUtf8_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("root") << QByteArray("/") << QByteArray("/kick.wav");
    QTest::newRow("folder without a slash at the end")
        << QByteArray("/home/a") << QByteArray("/home/a/kick.wav");
    QTest::newRow("folder ending in a backslash is not a Windows path")
        << QByteArray("/home/a\\") << QByteArray("/home/a\\/kick.wav");
}

void TestPathRule::defaultsToSlashAndUtf8()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, expected);

    // The rows expect what Separator::Slash and CodePage::Utf8 would give: a slash, with no
    // special meaning for a backslash.
    QCOMPARE(ToBytes(JoinPath(Bytes(folder), "kick.wav")), expected);
}

QTEST_APPLESS_MAIN(TestPathRule)
#include "tst_pathrule.moc"
