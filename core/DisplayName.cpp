/*
 * Works out the order Qt tries platform plugins in, parses X and Wayland display names into
 * transports, socket paths, ports and keys, and writes the one-line error that lists each failed
 * attempt. QtPlatformOrder splits its names with Split, lowercases them with Lower and labels each
 * with KindOfPlatform. ParseXDisplay checks its numbers with Number. NoDisplayText passes names
 * and problem texts through Shown so the message stays on one line.
 */
#include "core/DisplayName.h"

#include <cstdio>

namespace sonabel::core {
namespace {

// Debian builds Qt 6.4 with xcb as its default platform.
constexpr std::string_view kDefaultPlatform = "xcb";
// The X TCP port is this base plus the display number, so display 10 uses 6010.
constexpr std::uint32_t kXTcpBase = 6000;
// sockaddr_un's sun_path on Linux, the terminating NUL included.
constexpr std::size_t kSocketPathSize = 108;

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Always returns at least one part, empty ones kept: "a;;b" gives "a", "", "b", and an empty text
// gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// Digits only, as a display or screen number; libxcb's strtoul would also take a sign or
// leading blanks, which no one writes in a display name.
std::optional<std::uint32_t> Number(std::string_view digits)
{
    // Twelve digits at most keep the 64-bit sum from overflowing before the range check below.
    if (digits.empty() || digits.size() > 12)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // libxcb keeps it in an int.
    if (value > 0x7fffffffULL)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::string Shown(std::string_view name)
{
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string ProblemText(const DisplayAttempt& attempt)
{
    switch (attempt.problem) {
    case DisplayProblem::System:
        return attempt.systemText;
    case DisplayProblem::BadName:
        return "not a display name";
    case DisplayProblem::NoRuntimeDir:
        return "XDG_RUNTIME_DIR is not an absolute path";
    case DisplayProblem::NoPlugin:
        return "Qt's platform plugin for it is not installed";
    }
    // Reached only for a problem value outside the listed ones.
    return attempt.systemText;
}

} // namespace

DisplayKind KindOfPlatform(std::string_view platform)
{
    // Case-blind: "XCB" is X11, "wayland-egl" is Wayland, and any other name is None.
    const std::string name = Lower(platform);
    if (name == "xcb")
        return DisplayKind::X11;
    if (name.starts_with("wayland"))
        return DisplayKind::Wayland;
    return DisplayKind::None;
}

std::vector<PlatformChoice> QtPlatformOrder(const DisplayEnvironment& env)
{
    std::vector<std::string> names;
    // A set, non-empty qtPlatform replaces the guess. Each ';' entry adds its first non-empty ':'
    // part, so "wayland;xcb" tries wayland and then xcb, and an entry made only of colons adds
    // nothing.
    if (env.qtPlatform && !env.qtPlatform->empty()) {
        for (const std::string_view entry : Split(*env.qtPlatform, ';')) {
            // "name:argument:argument"; Qt skips empty parts, so "::xcb" is xcb too.
            for (const std::string_view part : Split(entry, ':')) {
                if (!part.empty()) {
                    names.push_back(Lower(part));
                    break;
                }
            }
        }
    } else {
        // Wayland goes ahead of the default only when waylandDisplay is set or sessionType is
        // exactly "wayland".
        if (env.waylandDisplay || (env.sessionType && *env.sessionType == "wayland"))
            names.emplace_back("wayland");
        // With DISPLAY unset the default still comes last, and fails there.
        names.emplace_back(kDefaultPlatform);
    }
    std::vector<PlatformChoice> order;
    order.reserve(names.size());
    for (std::string& name : names)
        order.push_back({ KindOfPlatform(name), std::move(name) });
    return order;
}

std::optional<XDisplay> ParseXDisplay(std::string_view name)
{
    std::string_view protocol;
    bool hasProtocol = false;
    // The protocol is everything before the last '/', so "tcp/host:0" has protocol "tcp" and name
    // "host:0".
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) {
        protocol = name.substr(0, slash);
        hasProtocol = true;
        name.remove_prefix(slash + 1);
    }
    // Splitting at the last ':' lets a bracketed IPv6 host keep its colons: "[::1]:1.2" gives host
    // "[::1]", display 1 and screen 2.
    const std::size_t colon = name.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view host = name.substr(0, colon);
    std::string_view numbers = name.substr(colon + 1);
    XDisplay display;
    const std::size_t dot = numbers.find('.');
    // A screen part that is empty or not all digits, as in "0.", rejects the whole name.
    const auto number = Number(numbers.substr(0, dot));
    if (!number)
        return std::nullopt;
    display.number = *number;
    if (dot != std::string_view::npos) {
        const auto screen = Number(numbers.substr(dot + 1));
        if (!screen)
            return std::nullopt;
        display.screen = *screen;
    }

    // libxcb's rule: "unix" as protocol or host means the local socket; a host otherwise
    // means TCP, which only the TCP protocols may name.
    if (hasProtocol && protocol == "unix") {
        display.transport = XDisplay::Transport::Unix;
        return display;
    }
    // ":0" is Local and "unix:0" is Unix. A protocol other than "unix" with no host or a "unix"
    // host, as in "tcp/:0", is rejected.
    if (host.empty() || host == "unix") {
        if (hasProtocol)
            return std::nullopt;
        display.transport = host.empty() ? XDisplay::Transport::Local : XDisplay::Transport::Unix;
        return display;
    }
    if (hasProtocol && protocol != "tcp" && protocol != "inet" && protocol != "inet6")
        return std::nullopt;
    display.transport = XDisplay::Transport::Tcp;
    // Brackets are stripped only when something lies between them, so "[]" stays a plain host.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        display.host = host.substr(1, host.size() - 2);
        display.ipv6Literal = true;
    } else {
        display.host = host;
    }
    return display;
}

std::string XSocketPath(std::uint32_t number)
{
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

std::optional<std::uint16_t> XTcpPort(std::uint32_t number)
{
    // 65535 − 6000 = 59535 is the highest display number that still has a port.
    if (number > 0xffffU - kXTcpBase)
        return std::nullopt;
    return static_cast<std::uint16_t>(kXTcpBase + number);
}

std::string XDisplayKey(const XDisplay& display)
{
    const std::string number = ":" + std::to_string(display.number);
    // Local and Unix forms of one number share the key ":N". TCP keys add the lowercased host, so
    // "Host:0" and "host:0" match.
    if (display.transport != XDisplay::Transport::Tcp)
        return number;
    return Lower(display.host) + number;
}

std::optional<std::string> WaylandSocketPath(
    const std::optional<std::string>& waylandDisplay, const std::optional<std::string>& runtimeDir)
{
    // An unset name falls back to "wayland-0", while a set but empty one gives no path.
    const std::string name = waylandDisplay.value_or("wayland-0");
    if (name.empty())
        return std::nullopt;
    if (name.front() == '/') {
        // The extra one is the NUL that must also fit in the 108 bytes.
        if (name.size() + 1 > kSocketPathSize)
            return std::nullopt;
        return name;
    }
    if (!runtimeDir || runtimeDir->empty() || runtimeDir->front() != '/')
        return std::nullopt;
    // libwayland writes "%s/%s", a trailing slash of the folder kept.
    if (runtimeDir->size() + 1 + name.size() + 1 > kSocketPathSize)
        return std::nullopt;
    std::string folder = *runtimeDir;
    // Trailing slashes are dropped but the root is kept: "/run/x/" gives "/run/x/wayland-0" and
    // "/" gives "/wayland-0".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder == "/" ? folder + name : folder + '/' + name;
}

std::string WaylandDisplayShown(const std::optional<std::string>& waylandDisplay)
{
    return waylandDisplay.value_or("wayland-0");
}

std::string NoDisplayText(const std::vector<DisplayAttempt>& attempts)
{
    // No attempts means no display was named at all.
    if (attempts.empty())
        return "sonabel: no display to open the window on: DISPLAY and WAYLAND_DISPLAY are not "
               "set\n";
    std::string text = "sonabel: cannot connect to display";
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        // Attempts are chained in order, e.g. "cannot connect to display ':0' (…), nor 'wayland-0'
        // (…)", with control bytes escaped in both names and problem texts.
        text += i == 0 ? " '" : ", nor '";
        text += Shown(attempts[i].name) + "' (" + Shown(ProblemText(attempts[i])) + ")";
    }
    return text + '\n';
}

} // namespace sonabel::core
