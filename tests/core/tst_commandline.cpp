/*
 * Checks with Qt Test the pure start-up rules: how the words after the program's name become a
 * CommandLine with an action, at most one path or a problem, and the exact texts printed for
 * version, misuse and a path that cannot be opened. It also checks how a start path is made
 * absolute and split into folder and name, which directory entries count as listed WAV files, and
 * how a display string becomes a bus name. Each data-driven slot pairs a *_data table with a slot
 * that fetches its columns and compares the result of one core function. Byte strings cross
 * through Bytes and ToBytes, so non-UTF-8 input is compared byte for byte.
 */
#include "core/CommandLine.h"
#include "core/InstanceName.h"
#include "core/StartPath.h"
#include "tests/support/Bytes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTest>

#include <string>
#include <vector>

using sonabel::core::CommandLine;
using sonabel::testsupport::Bytes;
using sonabel::testsupport::ToBytes;

// Registers Action as a metatype so it can be a QTest column type for addColumn and QFETCH.
Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

// Turns a row's QByteArray list into the std::string words ParseCommandLine takes, keeping the
// order and every byte; an empty list gives an empty vector.
std::vector<std::string> Words(const QList<QByteArray>& words)
{
    std::vector<std::string> result;
    for (const QByteArray& word : words)
        result.push_back(Bytes(word));
    return result;
}

// Mirrors the bytes allowed in one bus name element (letters, digits, underscore and dash), used
// to check the tail of a generated name; a dot is not among them.
bool IsBusNameElementByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || c == '-';
}

} // namespace

// The rules for what follows the program's name, and the pure path rules that start-up uses.
class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // hasPath tells an absent path from an empty one: the no-words row has it false, while the
    // empty-word row has it true with an empty path. problem stays empty except in Misuse rows,
    // where it must match the parser's message exactly.
    void parses_data()
    {
        using Action = CommandLine::Action;
        QTest::addColumn<QList<QByteArray>>("words");
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("hasPath");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("problem");

        // No words at all is Open without a path, which the row ties to the current directory.
        QTest::newRow("nothing: open the current directory")
            << QList<QByteArray> {} << Action::Open << false << QByteArray() << QByteArray();
        QTest::newRow("an absolute folder")
            << QList<QByteArray> { "/home/a/Sounds" } << Action::Open << true
            << QByteArray("/home/a/Sounds") << QByteArray();
        QTest::newRow("a relative file is kept as given")
            << QList<QByteArray> { "drums/kick 01.wav" } << Action::Open << true
            << QByteArray("drums/kick 01.wav") << QByteArray();
        // These bytes are not valid UTF-8 and include 0x5C, the byte of a backslash, so any
        // decoding or escaping of the path would change it.
        QTest::newRow("non-UTF-8 bytes (CP932) are kept byte for byte")
            << QList<QByteArray> { "/mnt/\x95\x5C\x83\x68.wav" } << Action::Open << true
            << QByteArray("/mnt/\x95\x5C\x83\x68.wav") << QByteArray();
        // The parser does not reject an empty word; it is taken as the path and left to fail when
        // it is opened.
        QTest::newRow("an empty word is a path (that will not be found)")
            << QList<QByteArray> { "" } << Action::Open << true << QByteArray() << QByteArray();
        // A lone - is not treated as an option, so it becomes the path.
        QTest::newRow("a lone dash is a path")
            << QList<QByteArray> { "-" } << Action::Open << true << QByteArray("-") << QByteArray();
        // The -- ends option handling, so the word after it is the path even though it spells
        // --help.
        QTest::newRow("after --, a word like an option is a path")
            << QList<QByteArray> { "--", "--help" } << Action::Open << true << QByteArray("--help")
            << QByteArray();
        QTest::newRow("--help") << QList<QByteArray> { "--help" } << Action::Help << false
                                << QByteArray() << QByteArray();
        QTest::newRow("-h") << QList<QByteArray> { "-h" } << Action::Help << false << QByteArray()
                            << QByteArray();
        // Help wins over an earlier path: the path is dropped and hasPath is false.
        QTest::newRow("--help after a path still answers")
            << QList<QByteArray> { "/tmp", "--help" } << Action::Help << false << QByteArray()
            << QByteArray();
        QTest::newRow("--version") << QList<QByteArray> { "--version" } << Action::Version << false
                                   << QByteArray() << QByteArray();
        // When two answering options are given, the first word decides, so this gives Version, not
        // Help.
        QTest::newRow("the first of --version and --help decides")
            << QList<QByteArray> { "--version", "--help" } << Action::Version << false
            << QByteArray() << QByteArray();
        QTest::newRow("an unknown long option")
            << QList<QByteArray> { "--verbose" } << Action::Misuse << false << QByteArray()
            << QByteArray("unknown option '--verbose'");
        // Options that Qt's own argument handling would accept are rejected as unknown here,
        // whether the value follows as a separate word or is joined with =; the problem names the
        // option word.
        QTest::newRow("Qt's -platform is not offered")
            << QList<QByteArray> { "-platform", "offscreen" } << Action::Misuse << false
            << QByteArray() << QByteArray("unknown option '-platform'");
        QTest::newRow("Qt's -style= is not offered")
            << QList<QByteArray> { "-style=fusion" } << Action::Misuse << false << QByteArray()
            << QByteArray("unknown option '-style=fusion'");
        QTest::newRow("an unknown option after a path")
            << QList<QByteArray> { "/tmp", "-x" } << Action::Misuse << false << QByteArray()
            << QByteArray("unknown option '-x'");
        // A second path is misuse with its own message, not an unknown-option message.
        QTest::newRow("two paths")
            << QList<QByteArray> { "/tmp/a.wav", "/tmp/b.wav" } << Action::Misuse << false
            << QByteArray() << QByteArray("only one folder or file can be opened");
    }
    void parses()
    {
        QFETCH(QList<QByteArray>, words);
        QFETCH(CommandLine::Action, action);
        QFETCH(bool, hasPath);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, problem);

        // All four fields are compared, so a wrong hasPath or a leftover path fails even when the
        // action matches.
        const CommandLine line = sonabel::core::ParseCommandLine(Words(words));
        QCOMPARE(line.action, action);
        QCOMPARE(line.hasPath, hasPath);
        QCOMPARE(ToBytes(line.path), path);
        QCOMPARE(ToBytes(line.problem), problem);
    }

    void texts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");

        // VersionText puts the program name, a blank and the given version on one line ending in a
        // newline.
        QTest::newRow("the version line")
            << ToBytes(sonabel::core::VersionText("1.4.0")) << QByteArray("sonabel 1.4.0\n");
        // A CommandLine is built by hand so that MisuseText is checked apart from the parser; it
        // prints the problem after the program name, then the whole usage text.
        CommandLine misuse;
        misuse.action = CommandLine::Action::Misuse;
        misuse.problem = "unknown option '-x'";
        QTest::newRow("a misuse names the problem, then shows the usage")
            << ToBytes(sonabel::core::MisuseText(misuse))
            << QByteArray("sonabel: unknown option '-x'\n") + ToBytes(sonabel::core::UsageText());
        QTest::newRow("a path that cannot be opened, on one line")
            << ToBytes(sonabel::core::CannotOpenText("/a/x.wav", "No such file or directory"))
            << QByteArray("sonabel: cannot open '/a/x.wav': No such file or directory\n");
        // The line break 0x0a and 0x7f come out as \x plus two lower-case hex digits, which keeps
        // the message on one line, while the non-UTF-8 bytes pass through unchanged.
        QTest::newRow("control characters in the path are escaped, other bytes kept")
            << ToBytes(sonabel::core::CannotOpenText("/a\nb\x7f/\x95\x5C.wav", "r"))
            << QByteArray("sonabel: cannot open '/a\\x0ab\\x7f/\x95\x5C.wav': r\n");
    }
    void texts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(text, expected);
    }

    // Checks only the shape of the usage (its first line, both answering options and a final
    // newline), so the wording in between can change freely.
    void usageNamesEverything()
    {
        const QByteArray usage = ToBytes(sonabel::core::UsageText());
        QVERIFY(usage.startsWith("Usage: sonabel [PATH]\n"));
        QVERIFY(usage.contains("--help"));
        QVERIFY(usage.contains("--version"));
        QVERIFY(usage.endsWith('\n'));
    }

    // A null current directory stands for one that is not known; a relative path then has no
    // absolute form and comes back empty, while an absolute path is returned as it is.
    void absolutePath_data()
    {
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("absolute path ignores the current directory")
            << QByteArray("/home/a") << QByteArray("/mnt/x.wav") << QByteArray("/mnt/x.wav");
        QTest::newRow("relative name joins the current directory")
            << QByteArray("/home/a") << QByteArray("x.wav") << QByteArray("/home/a/x.wav");
        // With the current directory "/", the join adds no separator, giving /tmp/x.wav rather
        // than //tmp/x.wav.
        QTest::newRow("relative path from the root gets no second slash")
            << QByteArray("/") << QByteArray("tmp/x.wav") << QByteArray("/tmp/x.wav");
        // No normalisation is done: . and .. segments pass through unchanged for the system to
        // resolve.
        QTest::newRow("dots are left for the system") << QByteArray(
            "/home/a") << QByteArray("../b/./x.wav") << QByteArray("/home/a/../b/./x.wav");
        QTest::newRow("non-UTF-8 bytes on both sides are kept")
            << QByteArray("/mnt/\x95\x5C") << QByteArray("\x83\x68.wav")
            << QByteArray("/mnt/\x95\x5C/\x83\x68.wav");
        QTest::newRow("relative path without a current directory: none")
            << QByteArray() << QByteArray("x.wav") << QByteArray();
        QTest::newRow("absolute path without a current directory")
            << QByteArray() << QByteArray("/x.wav") << QByteArray("/x.wav");
    }
    // Both arguments and the result cross as std::string through Bytes and ToBytes, so the
    // non-UTF-8 row is checked byte for byte.
    void absolutePath()
    {
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, expected);
        QCOMPARE(ToBytes(sonabel::core::AbsoluteStartPath(Bytes(current), Bytes(path))), expected);
    }

    // A bare name splits to the folder ".", and a file directly under the root keeps "/" as its
    // folder rather than an empty string.
    void splitsFolderAndName_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("name");

        QTest::newRow("file in a folder")
            << QByteArray("/home/a/x.wav") << QByteArray("/home/a") << QByteArray("x.wav");
        QTest::newRow("file in the root")
            << QByteArray("/x.wav") << QByteArray("/") << QByteArray("x.wav");
        QTest::newRow("bare name is in the current directory")
            << QByteArray("x.wav") << QByteArray(".") << QByteArray("x.wav");
        // Only the byte '/' separates; the 0x5C bytes inside both parts are left alone.
        QTest::newRow("CP932 trail byte 0x5C is no separator here either")
            << QByteArray("/mnt/\x95\x5C/\x83\x5C.wav") << QByteArray("/mnt/\x95\x5C")
            << QByteArray("\x83\x5C.wav");
    }
    void splitsFolderAndName()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        const sonabel::core::FolderAndName parts = sonabel::core::SplitFolderAndName(Bytes(path));
        QCOMPARE(ToBytes(parts.folder), folder);
        QCOMPARE(ToBytes(parts.name), name);
    }

    // A listed name must end in .wav in any letter case and must not start with a dot; an empty
    // name is not listed.
    void listedWavNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("listed");

        QTest::newRow("lower-case .wav") << QByteArray("kick.wav") << true;
        QTest::newRow("upper-case .WAV") << QByteArray("KICK.WAV") << true;
        QTest::newRow("mixed case .Wav with a blank") << QByteArray("kick 01.Wav") << true;
        QTest::newRow("CP932 name") << QByteArray("\x83\x68\x83\x89\x83\x80.wav") << true;
        QTest::newRow("hidden .wav is not listed") << QByteArray(".hidden.wav") << false;
        QTest::newRow("another extension") << QByteArray("notes.txt") << false;
        // .wav counts only as the final suffix, so a later extension hides it.
        QTest::newRow(".wav not at the end") << QByteArray("song.wav.bak") << false;
        QTest::newRow("empty name") << QByteArray() << false;
    }
    void listedWavNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, listed);
        QCOMPARE(sonabel::core::IsListedWavName(Bytes(name)), listed);
    }

    // With no display the result is the bare interface name. Otherwise "display" plus the escaped
    // display is appended as one more element, where every byte other than a letter or digit
    // becomes _ and two lower-case hex digits. For example ':' is 0x3a, so ":0" gives display_3a0,
    // and '-' is escaped to _2d even though the bus allows it.
    void busNames_data()
    {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("no display: the interface name")
            << QByteArray() << QByteArray("org.sonabel.Sonabel");
        QTest::newRow("X display :0")
            << QByteArray(":0") << QByteArray("org.sonabel.Sonabel.display_3a0");
        QTest::newRow("X display with screen :1.0")
            << QByteArray(":1.0") << QByteArray("org.sonabel.Sonabel.display_3a1_2e0");
        QTest::newRow("Wayland display wayland-0")
            << QByteArray("wayland-0") << QByteArray("org.sonabel.Sonabel.displaywayland_2d0");
        // Escaping '_' itself as _5f keeps the mapping one-to-one: the display "_3a0" cannot end
        // up with the same name as ":0".
        QTest::newRow("an underscore is escaped too, so two displays never share a name")
            << QByteArray("_3a0") << QByteArray("org.sonabel.Sonabel.display_5f3a0");
        QTest::newRow("non-ASCII bytes are escaped")
            << QByteArray("h\xff:0") << QByteArray("org.sonabel.Sonabel.displayh_ff_3a0");
    }
    void busNames()
    {
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, expected);
        QCOMPARE(ToBytes(sonabel::core::InstanceBusName(Bytes(display))), expected);
    }

    // The bus refuses a name longer than 255 bytes or with an element over its alphabet.
    void longDisplayGivesValidDistinctNames()
    {
        // Each colon escapes to three bytes, so 300 colons would give 900 bytes, far past the
        // limit. InstanceBusName must therefore shorten the name and still tell apart two displays
        // that differ only at their end.
        const std::string a = sonabel::core::InstanceBusName(std::string(300, ':'));
        const std::string b = sonabel::core::InstanceBusName(std::string(300, ':') + "1");
        QVERIFY2(a.size() <= 255, a.c_str());
        QVERIFY(a != b);
        QVERIFY(a.starts_with("org.sonabel.Sonabel.display"));
        // The check allows no dot, so the display part must remain a single element made only of
        // allowed bytes.
        for (const char c : a.substr(std::string("org.sonabel.Sonabel.").size()))
            QVERIFY2(IsBusNameElementByte(c), a.c_str());
    }
};

// Runs the slots without creating a Qt application object, since every function tested is pure.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
