#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which display a window goes to, told from the environment the way Qt 6.4 and its platform
// plugins tell it, so that one display has one key however it is spelt. Parsing only: whether
// a display answers is the caller's to find out.
namespace sonabel::core {

// The variables that decide it, as read by the caller. Unset is nullopt: Qt tells an empty
// DISPLAY or WAYLAND_DISPLAY from an unset one.
struct DisplayEnvironment {
    std::optional<std::string> qtPlatform; // QT_QPA_PLATFORM
    std::optional<std::string> sessionType; // XDG_SESSION_TYPE
    std::optional<std::string> display; // DISPLAY
    std::optional<std::string> waylandDisplay; // WAYLAND_DISPLAY
    std::optional<std::string> runtimeDir; // XDG_RUNTIME_DIR
};

enum class DisplayKind {
    X11, // xcb, on DISPLAY
    Wayland, // a Wayland plugin, on WAYLAND_DISPLAY
    None, // offscreen, minimal, vnc, linuxfb, eglfs ...: no display server to reach
};

struct PlatformChoice {
    DisplayKind kind = DisplayKind::None;
    // Qt's name of the plugin, lower case, its arguments left out: "xcb", "wayland-egl".
    std::string platform;
};

// The platforms Qt 6.4 tries, in its order; the first that starts is the one used. Without
// QT_QPA_PLATFORM: "xcb" (Debian's default) when DISPLAY is set, after "wayland" when
// WAYLAND_DISPLAY is set or XDG_SESSION_TYPE is "wayland", and "xcb" last when DISPLAY is unset.
// QT_QPA_PLATFORM replaces the list: names split at ';', each name's arguments after ':'.
[[nodiscard]] std::vector<PlatformChoice> QtPlatformOrder(const DisplayEnvironment& env);
[[nodiscard]] DisplayKind KindOfPlatform(std::string_view platform);

// An X display name as libxcb reads it: [protocol/][host]:number[.screen].
struct XDisplay {
    enum class Transport {
        Local, // ":3": the server's socket (abstract, then a file), then TCP to localhost
        Unix, // "unix:3", "unix/:3": the socket only
        Tcp, // "host:3", "tcp/host:3": TCP to port 6000 + number
    };
    Transport transport = Transport::Local;
    // For Tcp: as it goes to the resolver, the brackets of an IPv6 literal taken off.
    std::string host;
    // For Tcp: "[...]" was given, which libxcb takes as a numeric IPv6 address only.
    bool ipv6Literal = false;
    std::uint32_t number = 0;
    std::uint32_t screen = 0;
};
// nullopt for what libxcb cannot connect with: no number, text after it, a protocol other than
// unix, tcp, inet or inet6, or a TCP protocol without a host.
[[nodiscard]] std::optional<XDisplay> ParseXDisplay(std::string_view name);
// "/tmp/.X11-unix/X3". The abstract socket has the same name after a NUL byte.
[[nodiscard]] std::string XSocketPath(std::uint32_t number);
// 6000 + number; nullopt when that is no port.
[[nodiscard]] std::optional<std::uint16_t> XTcpPort(std::uint32_t number);

// The key of the one window on an X server. The screen is left out (one server, one window),
// and so is the way to the local socket: ":3", ":3.0", "unix:3" and "unix/:3.1" are all ":3".
// A host stays as spelt, in lower case: "localhost:3" is TCP, which can reach another server
// than the local socket of ":3" does (an ssh forward listens on TCP only, beside a local server
// that does not listen on TCP at all), so it has a window of its own. Two windows on one server
// are a nuisance; a path handed to a window on another screen would vanish.
[[nodiscard]] std::string XDisplayKey(const XDisplay& display);

// The socket libwayland-client 1.21 connects to: WAYLAND_DISPLAY, "wayland-0" when it is
// unset; an absolute name as it stands, a relative one inside XDG_RUNTIME_DIR, which must then
// be absolute. nullopt where libwayland refuses: an empty name, no absolute runtime folder, a
// path too long for a socket address. Symbolic links are the caller's to resolve, where the
// socket exists.
[[nodiscard]] std::optional<std::string> WaylandSocketPath(
    const std::optional<std::string>& waylandDisplay, const std::optional<std::string>& runtimeDir);
// The name to show for a Wayland display: WAYLAND_DISPLAY, or the default it stands for.
[[nodiscard]] std::string WaylandDisplayShown(const std::optional<std::string>& waylandDisplay);

// Why a display was not used.
enum class DisplayProblem {
    System, // connecting failed, with an errno
    BadName, // the name names no display
    NoRuntimeDir, // a relative Wayland name without an absolute XDG_RUNTIME_DIR
    NoPlugin, // Qt's platform plugin for it is not installed
};
struct DisplayAttempt {
    std::string name; // as given: ":53", "wayland-1"
    DisplayProblem problem = DisplayProblem::System;
    std::string systemText; // for System: the system's text for the errno
};
// One line for a launch with no display to open its window on: the displays tried and why
// each failed, or that none is set. Control characters in a name are shown escaped.
[[nodiscard]] std::string NoDisplayText(const std::vector<DisplayAttempt>& attempts);

} // namespace sonabel::core
