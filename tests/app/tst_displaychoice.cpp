/*
 * Tests ChooseDisplay, KeyOfStartedPlatform and PlatformPluginInstalled on real sockets.
 * initTestCase makes a temporary runtime folder holding a listening socket "wl-test" and a
 * symbolic link "wl-alias" to it, and an abstract X socket at a free display number. The data rows
 * write {X}, {X1} and {RT}, which Fill turns into that number, the next number (where no server
 * listens) and the runtime folder's resolved path. Each row builds a DisplayEnvironment from
 * variables that may be unset, plus a predicate saying which platform plugins exist.
 */
#include "app/DisplayChoice.h"
#include "platform/files/UniqueFd.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempFolder.h"

#include <QByteArray>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using sonabel::files::UniqueFd;
using sonabel::testsupport::Bytes;
using sonabel::testsupport::ToBytes;

namespace {

// A listening Unix socket, at a path or (abstract) under a name no file has.
UniqueFd Listen(const std::string& name, bool abstract)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a NUL byte in sun_path; the address is zeroed, so that byte is
    // already there and the name is copied after it.
    const std::size_t offset = abstract ? 1 : 0;
    // A path needs room for its terminating NUL and an abstract name for its leading NUL, so a
    // path fits up to sizeof sun_path - 1 bytes. A name that is too long gives an empty fd, which
    // the callers' QVERIFY reports.
    if (offset + name.size() + 1 > sizeof address.sun_path)
        return {};
    std::memcpy(address.sun_path + offset, name.data(), name.size());
    // The address length counts exactly the bytes used: an abstract name is the leading NUL plus
    // the name with no terminator, while a path adds its terminating NUL.
    const auto length = static_cast<socklen_t>(
        offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0
        || ::listen(fd.get(), 8) != 0)
        return {};
    return fd;
}

// A null QByteArray stands for an unset variable and becomes nullopt. The rows' `none` is a
// default-constructed, null array, unlike an empty one.
std::optional<std::string> Variable(const QByteArray& value)
{
    if (value.isNull())
        return std::nullopt;
    return Bytes(value);
}

} // namespace

// The display found before Qt starts, on real sockets: X servers are stood in for by a
// listening abstract socket of the X name, a compositor by a socket in a runtime folder.
class TestDisplayChoice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(runtime_.isValid());
        // The expected keys are built from this resolved path, because the symbolic-link row
        // expects the same key as the direct path.
        runtimeReal_ = sonabel::testsupport::RealPath(runtime_.path().toStdString());
        QVERIFY(!runtimeReal_.empty());
        compositor_ = Listen(runtimeReal_ + "/wl-test", false);
        QVERIFY(compositor_);
        // A relative link inside the same folder, so "wl-alias" resolves to the real "wl-test"
        // socket.
        QCOMPARE(::symlink("wl-test", (runtimeReal_ + "/wl-alias").c_str()), 0);
        // Far above the numbers Xvfb -displayfd takes from 0 up, so no test's server is met.
        for (std::uint32_t number = 3000 + static_cast<std::uint32_t>(::getpid()) % 2000;
             !x_ && number < 6000; number += 2) {
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
            const std::string next = "/tmp/.X11-unix/X" + std::to_string(number + 1);
            if (::access(name.c_str(), F_OK) == 0 || ::access(next.c_str(), F_OK) == 0)
                continue;
            x_ = Listen(name, true);
            xNumber_ = number;
        }
        QVERIFY(x_);
    }

    void choose_data()
    {
        QTest::addColumn<QByteArray>("qtPlatform");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<bool>("waylandPlugin");
        // An empty value here marks a row where no display is expected to be found; the row's
        // check then goes to the failure line instead.
        QTest::addColumn<QByteArray>("platform"); // empty: none found
        QTest::addColumn<QByteArray>("key"); // or, when none is found, the line

        const QByteArray none;
        QTest::newRow("DISPLAY :N reaches the server's abstract socket")
            << none << QByteArray(":{X}") << none << true << QByteArray("xcb")
            << QByteArray(":{X}");
        QTest::newRow(":N.0 is the same server") << none << QByteArray(":{X}.0") << none << true
                                                 << QByteArray("xcb") << QByteArray(":{X}");
        QTest::newRow("unix:N is the same server") << none << QByteArray("unix:{X}") << none << true
                                                   << QByteArray("xcb") << QByteArray(":{X}");
        // {X1} has no listener, so the choice fails with one line that names the display as it was
        // given.
        QTest::newRow("a display no server has: one line naming it")
            << none << QByteArray(":{X1}") << none << true << QByteArray()
            << QByteArray("sonabel: cannot connect to display ':{X1}' (No such file or "
                          "directory)\n");
        QTest::newRow("a relative WAYLAND_DISPLAY: the socket in the runtime folder")
            << none << QByteArray(":{X}") << QByteArray("wl-test") << true << QByteArray("wayland")
            << QByteArray("{RT}/wl-test");
        QTest::newRow("the same socket by its absolute path: the same key")
            << none << none << QByteArray("{RT}/wl-test") << true << QByteArray("wayland")
            << QByteArray("{RT}/wl-test");
        QTest::newRow("the same socket through a symbolic link: the same key")
            << none << none << QByteArray("wl-alias") << true << QByteArray("wayland")
            << QByteArray("{RT}/wl-test");
        // The predicate reports no "wayland" plugin, so the compositor socket is passed over even
        // though it is listening.
        QTest::newRow("without Qt's Wayland plugin the window goes to DISPLAY")
            << none << QByteArray(":{X}") << QByteArray("wl-test") << false << QByteArray("xcb")
            << QByteArray(":{X}");
        QTest::newRow("a compositor that is not there: on to DISPLAY, as Qt goes")
            << none << QByteArray(":{X}") << QByteArray("wl-gone") << true << QByteArray("xcb")
            << QByteArray(":{X}");
        QTest::newRow("neither answers: both named")
            << none << QByteArray(":{X1}") << QByteArray("wl-gone") << true << QByteArray()
            << QByteArray("sonabel: cannot connect to display 'wl-gone' (No such file or "
                          "directory), nor ':{X1}' (No such file or directory)\n");
        // All three variables are null, so the failure line names both variables as unset.
        QTest::newRow("nothing set") << none << none << none << true << QByteArray()
                                     << QByteArray("sonabel: no display to open the window on: "
                                                   "DISPLAY and WAYLAND_DISPLAY are not set\n");
        // offscreen is found without DISPLAY or WAYLAND_DISPLAY, and its key is the platform name
        // itself.
        QTest::newRow("offscreen needs no display")
            << QByteArray("offscreen") << none << none << true << QByteArray("offscreen")
            << QByteArray("offscreen");
        // QT_QPA_PLATFORM=xcb limits the choice to X: WAYLAND_DISPLAY names a live socket, yet the
        // failure line names only the X display.
        QTest::newRow("QT_QPA_PLATFORM=xcb with nothing there")
            << QByteArray("xcb") << QByteArray(":{X1}") << QByteArray("wl-test") << true
            << QByteArray()
            << QByteArray("sonabel: cannot connect to display ':{X1}' (No such file or "
                          "directory)\n");
    }
    void choose()
    {
        QFETCH(QByteArray, qtPlatform);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(bool, waylandPlugin);
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, key);
        // Fill runs before Variable and leaves null arrays null, so unset variables stay unset
        // after the placeholders are replaced.
        const sonabel::core::DisplayEnvironment env { Variable(qtPlatform), std::nullopt,
            Variable(Fill(display)), Variable(Fill(waylandDisplay)), runtimeReal_ };
        // Every plugin counts as installed except "wayland" in rows whose waylandPlugin column is
        // false.
        const auto chosen = sonabel::app::ChooseDisplay(
            env, [&](std::string_view name) { return name != "wayland" || waylandPlugin; });
        if (platform.isEmpty()) {
            QVERIFY(!chosen.found);
            QCOMPARE(ToBytes(chosen.failureLine), Fill(key));
        } else {
            // If nothing is found, the test prints the failure line instead of failing silently.
            QVERIFY2(chosen.found, chosen.failureLine.c_str());
            QCOMPARE(ToBytes(chosen.platform.platform), platform);
            QCOMPARE(ToBytes(chosen.key), Fill(key));
        }
    }

    // Qt went past the chosen platform (its plugin failed in a way no socket tells): the key
    // is that of the platform Qt did start.
    void keyOfTheStartedPlatform()
    {
        const sonabel::core::DisplayEnvironment env { std::nullopt, std::nullopt,
            Bytes(Fill(":{X}.0")), std::string("wl-test"), runtimeReal_ };
        const auto chosen = sonabel::app::ChooseDisplay(env, [](std::string_view) { return true; });
        QVERIFY(chosen.found);
        QCOMPARE(ToBytes(chosen.key), Fill("{RT}/wl-test"));
        // DISPLAY ":N.0" and a live compositor give the Wayland key. Asked for xcb, the same
        // choice gives ":N": the ".0" screen suffix is dropped, as in the rows above.
        QCOMPARE(ToBytes(sonabel::app::KeyOfStartedPlatform(chosen, env, "wayland")),
            Fill("{RT}/wl-test"));
        QCOMPARE(ToBytes(sonabel::app::KeyOfStartedPlatform(chosen, env, "xcb")), Fill(":{X}"));
    }

    // Qt's own plugins, which every install of the program has, are found; a name no plugin
    // has is not.
    void pluginsWhereQtLoadsThem()
    {
        // Depends on the Qt install carrying its xcb and offscreen platform plugins.
        QVERIFY(sonabel::app::PlatformPluginInstalled("xcb"));
        QVERIFY(sonabel::app::PlatformPluginInstalled("offscreen"));
        QVERIFY(!sonabel::app::PlatformPluginInstalled("no-such-platform"));
    }

private:
    // Takes the text by value, so replace works on the copy. For example, with xNumber_ 3345,
    // ":{X1}" becomes ":3346".
    QByteArray Fill(QByteArray text) const
    {
        if (text.isNull())
            return text;
        return text.replace("{X1}", QByteArray::number(xNumber_ + 1))
            .replace("{X}", QByteArray::number(xNumber_))
            .replace("{RT}", ToBytes(runtimeReal_));
    }

    // QTemporaryDir removes the folder, with its socket and link, when the test object goes.
    QTemporaryDir runtime_;
    std::string runtimeReal_;
    // Both listening sockets are held open for every test and never accepted.
    UniqueFd compositor_;
    UniqueFd x_;
    std::uint32_t xNumber_ = 0;
};

// No QApplication is made, so no Qt platform starts: the choice is tested as it is made before Qt.
QTEST_APPLESS_MAIN(TestDisplayChoice)
#include "tst_displaychoice.moc"
