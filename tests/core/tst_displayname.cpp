/*
 * Checks with Qt Test how a display is reduced to one key per server, so that each display gets
 * one window. The tests cover the order of Qt platform plugins derived from the environment, how
 * an X DISPLAY string is parsed into transport, host, number and screen, and how it is reduced to
 * a key that ignores the screen and equivalent spellings. They also cover the X socket path and
 * TCP port for a display number, the Wayland socket path from WAYLAND_DISPLAY and XDG_RUNTIME_DIR,
 * and the one-line message when no display can be used. The bus-name slots tie these together:
 * spellings of one server must give one InstanceBusName and different servers different ones.
 */
#include "core/DisplayName.h"
#include "core/InstanceName.h"
#include "tests/support/Bytes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTest>

#include <optional>
#include <string>
#include <vector>

using sonabel::core::DisplayAttempt;
using sonabel::core::DisplayProblem;
using sonabel::core::XDisplay;
using sonabel::testsupport::Bytes;
using sonabel::testsupport::ToBytes;

// Registers both enums as metatypes so they can be QTest columns and, for DisplayProblem, the
// element type of a QList column.
Q_DECLARE_METATYPE(XDisplay::Transport)
Q_DECLARE_METATYPE(DisplayProblem)

namespace {

// In these tables a null QByteArray() is an unset variable and QByteArray("") one set to
// nothing, which Qt and libwayland tell apart.
std::optional<std::string> Variable(const QByteArray& value)
{
    if (value.isNull())
        return std::nullopt;
    return Bytes(value);
}

// Named helpers let a table row read as unset or set to nothing, rather than showing two
// look-alike constructors.
QByteArray Unset()
{
    return QByteArray();
}

QByteArray Empty()
{
    return QByteArray("");
}

// Renders an order as space-separated platform(kind) words, for example "wayland(wayland)
// xcb(x11)", so a whole order compares as one string; any kind other than X11 or Wayland prints as
// none.
QByteArray OrderText(const std::vector<sonabel::core::PlatformChoice>& order)
{
    QList<QByteArray> parts;
    for (const auto& choice : order) {
        const char* kind = choice.kind == sonabel::core::DisplayKind::X11 ? "x11"
            : choice.kind == sonabel::core::DisplayKind::Wayland          ? "wayland"
                                                                          : "none";
        parts << ToBytes(choice.platform) + "(" + kind + ")";
    }
    return parts.join(' ');
}

// Chains ParseXDisplay, XDisplayKey and InstanceBusName. A value that does not parse yields a text
// holding the input instead of dereferencing an empty optional, so the comparison shows which
// value failed.
QByteArray BusNameOfX(const QByteArray& display)
{
    const auto parsed = sonabel::core::ParseXDisplay(Bytes(display));
    return parsed ? ToBytes(sonabel::core::InstanceBusName(sonabel::core::XDisplayKey(*parsed)))
                  : QByteArray("unparsed: ") + display;
}

} // namespace

// The one-window key of a display: the platform Qt will use, and the display it will connect
// to, however the environment spells it.
class TestDisplayName : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The first four columns are the values of QT_QPA_PLATFORM, XDG_SESSION_TYPE, DISPLAY and
    // WAYLAND_DISPLAY; the fifth field of DisplayEnvironment is always nullopt in platformOrder.
    void platformOrder_data()
    {
        QTest::addColumn<QByteArray>("qtPlatform");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("DISPLAY alone: xcb")
            << Unset() << Unset() << QByteArray(":0") << Unset() << QByteArray("xcb(x11)");
        // Whenever Wayland comes first, xcb still follows it in the order.
        QTest::newRow("WAYLAND_DISPLAY before DISPLAY: wayland, then xcb")
            << Unset() << Unset() << QByteArray(":0") << QByteArray("wayland-0")
            << QByteArray("wayland(wayland) xcb(x11)");
        QTest::newRow("WAYLAND_DISPLAY alone: wayland, xcb still tried last")
            << Unset() << Unset() << Unset() << QByteArray("wayland-0")
            << QByteArray("wayland(wayland) xcb(x11)");
        // For WAYLAND_DISPLAY, being set even to nothing counts. This differs from QT_QPA_PLATFORM
        // below, where an empty value acts as if unset.
        QTest::newRow("WAYLAND_DISPLAY set to nothing still puts wayland first")
            << Unset() << Unset() << QByteArray(":0") << Empty()
            << QByteArray("wayland(wayland) xcb(x11)");
        QTest::newRow("XDG_SESSION_TYPE=wayland without WAYLAND_DISPLAY: wayland first")
            << Unset() << QByteArray("wayland") << QByteArray(":0") << Unset()
            << QByteArray("wayland(wayland) xcb(x11)");
        // XDG_SESSION_TYPE=x11 does not push back a set WAYLAND_DISPLAY, and tty adds nothing;
        // only the value wayland puts Wayland first on its own.
        QTest::newRow("XDG_SESSION_TYPE=x11 does not keep Qt 6.4 off wayland")
            << Unset() << QByteArray("x11") << QByteArray(":0") << QByteArray("wayland-0")
            << QByteArray("wayland(wayland) xcb(x11)");
        QTest::newRow("XDG_SESSION_TYPE=tty, nothing set: xcb")
            << Unset() << QByteArray("tty") << Unset() << Unset() << QByteArray("xcb(x11)");
        // An explicit plugin replaces the whole order. offscreen and vnc have the kind none, so
        // neither depends on DISPLAY or WAYLAND_DISPLAY.
        QTest::newRow("QT_QPA_PLATFORM=offscreen needs no display")
            << QByteArray("offscreen") << Unset() << Unset() << QByteArray("wayland-0")
            << QByteArray("offscreen(none)");
        QTest::newRow("QT_QPA_PLATFORM=xcb keeps Qt off wayland")
            << QByteArray("xcb") << QByteArray("wayland") << QByteArray(":0")
            << QByteArray("wayland-0") << QByteArray("xcb(x11)");
        // The value is split on ';' with empty entries dropped, the text after ':' in an entry is
        // ignored as plugin arguments, and names are lower-cased; wayland-egl counts as the
        // Wayland kind.
        QTest::newRow("QT_QPA_PLATFORM list, arguments and letter case as Qt reads them")
            << QByteArray("Wayland-EGL:foo=1;;XCB") << Unset() << Unset() << Unset()
            << QByteArray("wayland-egl(wayland) xcb(x11)");
        QTest::newRow("QT_QPA_PLATFORM set to nothing is Qt's own choice")
            << Empty() << Unset() << QByteArray(":0") << Unset() << QByteArray("xcb(x11)");
        QTest::newRow("vnc serves its own screen: no display")
            << QByteArray("vnc:size=800x600") << Unset() << Unset() << Unset()
            << QByteArray("vnc(none)");
    }
    // Null columns become nullopt and empty ones empty strings, through Variable.
    void platformOrder()
    {
        QFETCH(QByteArray, qtPlatform);
        QFETCH(QByteArray, sessionType);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, expected);
        const sonabel::core::DisplayEnvironment env { Variable(qtPlatform), Variable(sessionType),
            Variable(display), Variable(waylandDisplay), std::nullopt };
        QCOMPARE(OrderText(sonabel::core::QtPlatformOrder(env)), expected);
    }

    // number and screen are uint columns to match the parsed fields in QCOMPARE. ipv6Literal is
    // true only when the host was written in brackets, as the two ::1 rows show.
    void xDisplays_data()
    {
        using Transport = XDisplay::Transport;
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("ipv6Literal");
        QTest::addColumn<uint>("number");
        QTest::addColumn<uint>("screen");
        QTest::addColumn<QByteArray>("key");

        // The key keeps the number but drops the screen. Every local and unix spelling gives :3,
        // and a TCP host gives host:number with the host in lower case.
        QTest::newRow(":3, the local server")
            << QByteArray(":3") << Transport::Local << QByteArray() << false << 3u << 0u
            << QByteArray(":3");
        QTest::newRow(":3.0, a screen of it: the same key")
            << QByteArray(":3.0") << Transport::Local << QByteArray() << false << 3u << 0u
            << QByteArray(":3");
        QTest::newRow(":3.2, another screen of it: the same key")
            << QByteArray(":3.2") << Transport::Local << QByteArray() << false << 3u << 2u
            << QByteArray(":3");
        QTest::newRow("unix:3, the socket only: the same key")
            << QByteArray("unix:3") << Transport::Unix << QByteArray() << false << 3u << 0u
            << QByteArray(":3");
        QTest::newRow("unix:3.1: the same key")
            << QByteArray("unix:3.1") << Transport::Unix << QByteArray() << false << 3u << 1u
            << QByteArray(":3");
        QTest::newRow("unix/:3, the protocol spelt out: the same key")
            << QByteArray("unix/:3") << Transport::Unix << QByteArray() << false << 3u << 0u
            << QByteArray(":3");
        // With the unix/ protocol the host part is discarded, so the host column is empty.
        QTest::newRow("unix/anyhost:3: the unix protocol wins over the host")
            << QByteArray("unix/anyhost:3") << Transport::Unix << QByteArray() << false << 3u << 0u
            << QByteArray(":3");
        QTest::newRow(":03, a leading zero: the same number")
            << QByteArray(":03") << Transport::Local << QByteArray() << false << 3u << 0u
            << QByteArray(":3");
        QTest::newRow("otherhost:3, another machine's server")
            << QByteArray("otherhost:3") << Transport::Tcp << QByteArray("otherhost") << false << 3u
            << 0u << QByteArray("otherhost:3");
        QTest::newRow("OtherHost:3.1: host names ignore letter case, the screen is left out")
            << QByteArray("OtherHost:3.1") << Transport::Tcp << QByteArray("OtherHost") << false
            << 3u << 1u << QByteArray("otherhost:3");
        QTest::newRow("tcp/otherhost:3: TCP is the way to a host anyway")
            << QByteArray("tcp/otherhost:3") << Transport::Tcp << QByteArray("otherhost") << false
            << 3u << 0u << QByteArray("otherhost:3");
        // localhost is not folded into the local socket: it stays a TCP key, so it names a
        // different server from :3.
        QTest::newRow("localhost:3 is TCP, kept apart from the local socket of :3")
            << QByteArray("localhost:3") << Transport::Tcp << QByteArray("localhost") << false << 3u
            << 0u << QByteArray("localhost:3");
        // Without brackets the host runs up to the final colon, so ::1:3 gives the same host ::1
        // and key ::1:3 as the bracketed form.
        QTest::newRow("[::1]:3, an IPv6 literal: brackets off, numeric IPv6 only")
            << QByteArray("[::1]:3") << Transport::Tcp << QByteArray("::1") << true << 3u << 0u
            << QByteArray("::1:3");
        QTest::newRow("::1:3, the same literal without brackets: the same key")
            << QByteArray("::1:3") << Transport::Tcp << QByteArray("::1") << false << 3u << 0u
            << QByteArray("::1:3");
    }
    void xDisplays()
    {
        using Transport = XDisplay::Transport;
        QFETCH(QByteArray, name);
        QFETCH(Transport, transport);
        QFETCH(QByteArray, host);
        QFETCH(bool, ipv6Literal);
        QFETCH(uint, number);
        QFETCH(uint, screen);
        QFETCH(QByteArray, key);
        const auto parsed = sonabel::core::ParseXDisplay(Bytes(name));
        // QVERIFY returns from the slot on failure, so the later dereferences of parsed run only
        // when it holds a value.
        QVERIFY(parsed);
        QCOMPARE(parsed->transport, transport);
        QCOMPARE(ToBytes(parsed->host), host);
        QCOMPARE(parsed->ipv6Literal, ipv6Literal);
        QCOMPARE(parsed->number, number);
        QCOMPARE(parsed->screen, screen);
        QCOMPARE(ToBytes(sonabel::core::XDisplayKey(*parsed)), key);
    }

    // Each row must make ParseXDisplay return an empty optional. The number and optional screen
    // must be plain decimal digits with no sign that fit in an int (2147483648 is one past its
    // maximum). A protocol may only be unix or tcp, and tcp needs a host that is neither empty nor
    // unix.
    void notXDisplays_data()
    {
        QTest::addColumn<QByteArray>("name");

        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("no colon") << QByteArray("3");
        QTest::newRow("no number") << QByteArray(":");
        QTest::newRow("a host, no number") << QByteArray("otherhost:");
        QTest::newRow("letters for a number") << QByteArray(":x");
        QTest::newRow("text after the number") << QByteArray(":3x");
        QTest::newRow("a dot without a screen") << QByteArray(":3.");
        QTest::newRow("letters for a screen") << QByteArray(":3.a");
        QTest::newRow("two screens") << QByteArray(":3.0.1");
        QTest::newRow("a sign") << QByteArray(":+3");
        QTest::newRow("a number beyond an int") << QByteArray(":2147483648");
        QTest::newRow("a protocol libxcb does not speak") << QByteArray("decnet/otherhost:3");
        QTest::newRow("TCP without a host") << QByteArray("tcp/:3");
        QTest::newRow("TCP to the host named unix") << QByteArray("tcp/unix:3");
        // A Wayland socket name has no colon, so in DISPLAY it is refused and yields no X key.
        QTest::newRow("a Wayland name in DISPLAY") << QByteArray("wayland-0");
    }
    void notXDisplays()
    {
        QFETCH(QByteArray, name);
        QVERIFY(!sonabel::core::ParseXDisplay(Bytes(name)));
    }

    // What the issue found: one display spelt two ways opened two windows.
    void xSpellingsShareOneBusName_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("same");

        // These rows compare bus names, not keys, so the whole chain from parsing to
        // InstanceBusName must agree; the :3 and :33 row catches a key that matches on a prefix
        // only.
        QTest::newRow(":3 and :3.0 are one window")
            << QByteArray(":3") << QByteArray(":3.0") << true;
        QTest::newRow(":3 and unix:3 are one window")
            << QByteArray(":3") << QByteArray("unix:3") << true;
        QTest::newRow(":3.0 and unix:3.1 are one window")
            << QByteArray(":3.0") << QByteArray("unix:3.1") << true;
        QTest::newRow(":3 and otherhost:3 are two")
            << QByteArray(":3") << QByteArray("otherhost:3") << false;
        QTest::newRow(":3 and localhost:3 are two")
            << QByteArray(":3") << QByteArray("localhost:3") << false;
        QTest::newRow(":3 and :4 are two") << QByteArray(":3") << QByteArray(":4") << false;
        QTest::newRow(":3 and :33 are two") << QByteArray(":3") << QByteArray(":33") << false;
    }
    // Both sides go through BusNameOfX, so a value that fails to parse makes the result differ
    // from the expected one.
    void xSpellingsShareOneBusName()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, same);
        QCOMPARE(BusNameOfX(a) == BusNameOfX(b), same);
    }

    // The name a window on ":3" held before spellings were told apart, so a launch finds it.
    void localServerKeepsItsBusName()
    {
        // The expected name is the escape of the key ":3" (':' as _3a, then 3), so the screen
        // suffix .0 must not reach the bus name.
        QCOMPARE(BusNameOfX(":3.0"), QByteArray("org.sonabel.Sonabel.display_3a3"));
    }

    void xSockets()
    {
        // The socket path is /tmp/.X11-unix/X followed by the decimal number. The TCP port is 6000
        // plus the number, so 59535 is the largest number whose port, 65535, fits in 16 bits, and
        // 59536 gives no port.
        QCOMPARE(ToBytes(sonabel::core::XSocketPath(3)), QByteArray("/tmp/.X11-unix/X3"));
        QCOMPARE(ToBytes(sonabel::core::XSocketPath(1053)), QByteArray("/tmp/.X11-unix/X1053"));
        QCOMPARE(sonabel::core::XTcpPort(3), std::optional<std::uint16_t>(6003));
        QCOMPARE(sonabel::core::XTcpPort(59535), std::optional<std::uint16_t>(65535));
        QCOMPARE(sonabel::core::XTcpPort(59536), std::optional<std::uint16_t>());
    }

    // An absolute WAYLAND_DISPLAY is used as it is. A relative one, or the default wayland-0 when
    // it is unset, is joined to XDG_RUNTIME_DIR, which must be set, non-empty and absolute.
    // WAYLAND_DISPLAY set to nothing gives no socket.
    void waylandSockets_data()
    {
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("runtimeDir");
        QTest::addColumn<QByteArray>("socket"); // null: libwayland does not connect

        QTest::newRow("a relative name is inside the runtime folder") << QByteArray(
            "wayland-1") << QByteArray("/run/user/1000") << QByteArray("/run/user/1000/wayland-1");
        // A trailing slash on the runtime folder is not doubled when the name is joined.
        QTest::newRow("the runtime folder's trailing slash adds none") << QByteArray(
            "wayland-1") << QByteArray("/run/user/1000/") << QByteArray("/run/user/1000/wayland-1");
        QTest::newRow("an absolute name stands, whatever the runtime folder")
            << QByteArray("/run/user/1000/wayland-1") << QByteArray("/elsewhere")
            << QByteArray("/run/user/1000/wayland-1");
        QTest::newRow("an absolute name needs no runtime folder")
            << QByteArray("/tmp/w/compositor") << Unset() << QByteArray("/tmp/w/compositor");
        QTest::newRow("unset: libwayland's wayland-0")
            << Unset() << QByteArray("/run/user/1000") << QByteArray("/run/user/1000/wayland-0");
        QTest::newRow("a relative name without a runtime folder: none")
            << QByteArray("wayland-1") << Unset() << QByteArray();
        QTest::newRow("a relative name in a relative runtime folder: none, as libwayland 1.21")
            << QByteArray("wayland-1") << QByteArray("run/user") << QByteArray();
        QTest::newRow("a relative name in an empty runtime folder: none")
            << QByteArray("wayland-1") << Empty() << QByteArray();
        QTest::newRow("set to nothing: none")
            << Empty() << QByteArray("/run/user/1000") << QByteArray();
        // The path must fit a Unix socket address, whose sun_path on Linux holds 108 bytes with
        // the terminating zero, so 107 bytes is the longest. Here 1 + 100 + 1 + 9 = 111 bytes is
        // too long.
        QTest::newRow("longer than a socket address holds: none")
            << QByteArray("wayland-1") << QByteArray("/" + QByteArray(100, 'r')) << QByteArray();
        // 1 + 107 = 108 bytes is one too many; the next row's 1 + 106 = 107 bytes fits exactly.
        QTest::newRow("an absolute name longer than a socket address holds: none")
            << QByteArray("/" + QByteArray(107, 'w')) << Unset() << QByteArray();
        QTest::newRow("an absolute name of 107 bytes fits") << QByteArray(
            "/" + QByteArray(106, 'w')) << Unset() << QByteArray("/" + QByteArray(106, 'w'));
    }
    void waylandSockets()
    {
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, runtimeDir);
        QFETCH(QByteArray, socket);
        const auto path
            = sonabel::core::WaylandSocketPath(Variable(waylandDisplay), Variable(runtimeDir));
        // A null expected socket means WaylandSocketPath must return nullopt, and the path it
        // returned instead is printed on failure.
        if (socket.isNull()) {
            QVERIFY2(!path, path ? path->c_str() : "");
        } else {
            QVERIFY(path);
            QCOMPARE(ToBytes(*path), socket);
        }
    }

    // One compositor named relative to the runtime folder and by its absolute path is one window.
    void waylandSpellingsShareOneBusName()
    {
        // The resolved socket path itself is what is given to InstanceBusName. The absolute
        // spelling gets a different runtime folder, which an absolute name ignores, and all three
        // must resolve before their names are compared.
        const auto relative = sonabel::core::WaylandSocketPath(
            std::string("wayland-1"), std::string("/run/user/1000"));
        const auto absolute = sonabel::core::WaylandSocketPath(
            std::string("/run/user/1000/wayland-1"), std::string("/run/user/0"));
        const auto other = sonabel::core::WaylandSocketPath(
            std::string("wayland-2"), std::string("/run/user/1000"));
        QVERIFY(relative && absolute && other);
        QCOMPARE(
            sonabel::core::InstanceBusName(*relative), sonabel::core::InstanceBusName(*absolute));
        QVERIFY(
            sonabel::core::InstanceBusName(*relative) != sonabel::core::InstanceBusName(*other));
        // Never an X display's name: a socket path begins with '/', which no X key holds.
        QVERIFY(relative->starts_with('/'));
    }

    // Each row lists the displays tried in order, with a problem and a system text for each at the
    // same index; the three lists must be of equal length, since noDisplayText indexes them
    // together.
    void noDisplayText_data()
    {
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::addColumn<QList<DisplayProblem>>("problems");
        QTest::addColumn<QList<QByteArray>>("systemTexts");
        QTest::addColumn<QByteArray>("expected");

        // With no attempts, the message says that neither variable is set.
        QTest::newRow("nothing set")
            << QList<QByteArray> {} << QList<DisplayProblem> {} << QList<QByteArray> {}
            << QByteArray("sonabel: no display to open the window on: DISPLAY and WAYLAND_DISPLAY "
                          "are not set\n");
        QTest::newRow("an X display that does not answer")
            << QList<QByteArray> { ":53" } << QList<DisplayProblem> { DisplayProblem::System }
            << QList<QByteArray> { "No such file or directory" }
            << QByteArray("sonabel: cannot connect to display ':53' (No such file or directory)\n");
        // Several attempts share one line: the first follows "cannot connect to display", each
        // later one follows ", nor", and each reason in parentheses comes from its DisplayProblem.
        // A System problem shows the given system text there.
        QTest::newRow("Wayland, then X, each with its reason")
            << QList<QByteArray> { "wayland-9", ":53" }
            << QList<DisplayProblem> { DisplayProblem::NoPlugin, DisplayProblem::BadName }
            << QList<QByteArray> { "", "" }
            << QByteArray("sonabel: cannot connect to display 'wayland-9' (Qt's platform plugin "
                          "for it is not installed), nor ':53' (not a display name)\n");
        QTest::newRow("a relative Wayland name without a runtime folder")
            << QList<QByteArray> { "wayland-1" }
            << QList<DisplayProblem> { DisplayProblem::NoRuntimeDir } << QList<QByteArray> { "" }
            << QByteArray("sonabel: cannot connect to display 'wayland-1' (XDG_RUNTIME_DIR is not "
                          "an absolute path)\n");
        // The display name is escaped like a path in CannotOpenText, so the line break becomes
        // \x0a and the message keeps to one line.
        QTest::newRow("a line break in the name stays on one line")
            << QList<QByteArray> { ":5\n3" } << QList<DisplayProblem> { DisplayProblem::BadName }
            << QList<QByteArray> { "" }
            << QByteArray("sonabel: cannot connect to display ':5\\x0a3' (not a display name)\n");
    }
    void noDisplayText()
    {
        QFETCH(QList<QByteArray>, names);
        QFETCH(QList<DisplayProblem>, problems);
        QFETCH(QList<QByteArray>, systemTexts);
        QFETCH(QByteArray, expected);
        std::vector<DisplayAttempt> attempts;
        // Builds one DisplayAttempt per name from the three parallel lists.
        for (qsizetype i = 0; i < names.size(); ++i)
            attempts.push_back({ Bytes(names[i]), problems[i], Bytes(systemTexts[i]) });
        QCOMPARE(ToBytes(sonabel::core::NoDisplayText(attempts)), expected);
    }
};

// Runs the slots without creating a Qt application object, since only pure functions are called.
QTEST_APPLESS_MAIN(TestDisplayName)
#include "tst_displayname.moc"
