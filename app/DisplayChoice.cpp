/*
 * Picks the display a launch's window will go to before Qt starts, by walking core's platform
 * order and trying a plain socket connect to each candidate, the way that platform's plugin would.
 * An X display goes through ReachX, which tries the abstract Unix socket, then the socket file,
 * then TCP. A Wayland display first needs its plugin file found by PlatformPluginInstalled, then a
 * socket that accepts a connect. The first candidate that answers gives a key naming the display
 * itself; each failure becomes an attempt, and together they make the one failure line.
 * KeyOfStartedPlatform works out that key again when Qt started a different platform from the
 * chosen one.
 */
#include "app/DisplayChoice.h"

#include "platform/files/UniqueFd.h"

#include <QLibraryInfo>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace sonabel::app {
namespace {

using core::DisplayAttempt;
using core::DisplayKind;
using core::DisplayProblem;
using files::UniqueFd;

// A host that does not answer would otherwise hold the launch for the kernel's two minutes of
// SYN retries before Qt tried the same.
constexpr std::chrono::milliseconds kTcpLimit { 3000 };

// Empty only when the variable is unset; a variable that is set but empty comes back as an empty
// string, which callers such as PlatformPluginInstalled tell apart.
std::optional<std::string> Variable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// Waits for a non-blocking connect to finish; empty when it did, else why not.
std::string FinishConnect(int fd, std::chrono::milliseconds limit)
{
    pollfd entry { fd, POLLOUT, 0 };
    // POLLOUT is reported once the connect has finished, whether it worked or not, so the outcome
    // is read from SO_ERROR below. With a zero limit, poll returns at once and an unfinished
    // connect counts as timed out.
    const int ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    if (ready < 0)
        return strerrordesc_np(errno);
    if (ready == 0)
        return strerrordesc_np(ETIMEDOUT);
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return strerrordesc_np(errno);
    return error == 0 ? std::string() : strerrordesc_np(error);
}

// A connect to a local socket; 0 when it answered, else the errno. Non-blocking, so a server
// with a full backlog cannot hold the launch; that one is there all the same.
int ConnectUnix(const std::string& path, bool abstract)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a NUL byte, already in place from the zeroing above, and has no
    // terminator; a file path needs its terminating NUL counted. A 10-byte path needs 1+10+0 = 11
    // bytes as an abstract name and 0+10+1 = 11 as a file.
    const std::size_t offset = abstract ? 1 : 0;
    const std::size_t end = abstract ? 0 : 1;
    if (offset + path.size() + end > sizeof address.sun_path)
        return ENAMETOOLONG;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // The length covers only the bytes in use; for an abstract name it is the length that ends the
    // name, so any extra byte would become part of it.
    const auto length
        = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + end);
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return errno;
    // A non-blocking Unix connect fails with EAGAIN when the server's backlog is full, and that
    // still counts as an answer.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0
        || errno == EAGAIN)
        return 0;
    return errno;
}

std::string ConnectTcp(const core::XDisplay& display, std::uint16_t port)
{
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    hints.ai_family = AF_UNSPEC;
    // An IPv6 literal is taken as a numeric IPv6 host, so no name lookup is made; any other host
    // may resolve to both IPv4 and IPv6 addresses.
    if (display.ipv6Literal) {
        hints.ai_flags |= AI_NUMERICHOST;
        hints.ai_family = AF_INET6;
    }
    const std::string host = display.host.empty() ? "localhost" : display.host;
    addrinfo* found = nullptr;
    if (const int status
        = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        status != 0)
        return status == EAI_SYSTEM ? strerrordesc_np(errno) : gai_strerror(status);
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> results(found, &::freeaddrinfo);
    // One deadline covers every address together: if the first address uses 2.5 s, the next gets
    // 0.5 s. After the deadline, left is negative and is clamped to 0, so poll only reports a
    // connect that has already finished.
    const auto deadline = std::chrono::steady_clock::now() + kTcpLimit;
    // Each failing address overwrites this, so the reason returned is the last address's.
    std::string failure = strerrordesc_np(EHOSTUNREACH);
    for (const addrinfo* address = found; address; address = address->ai_next) {
        const UniqueFd fd(::socket(address->ai_family,
            address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol));
        if (!fd) {
            failure = strerrordesc_np(errno);
            continue;
        }
        if (::connect(fd.get(), address->ai_addr, address->ai_addrlen) == 0)
            return {};
        if (errno != EINPROGRESS) {
            failure = strerrordesc_np(errno);
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        failure = FinishConnect(fd.get(), std::max(left, std::chrono::milliseconds(0)));
        if (failure.empty())
            return {};
    }
    return failure;
}

// libxcb's way to a server: the abstract socket, the socket file when the abstract one is not
// there, then TCP to localhost for a bare ":N". Empty when it answered, else why not; for a
// local display, why the socket file did not answer, which is what names the display.
std::string ReachX(const core::XDisplay& display)
{
    using Transport = core::XDisplay::Transport;
    // Empty when the display number gives no TCP port; an explicit TCP display without one fails
    // with EINVAL and is never tried.
    const auto port = core::XTcpPort(display.number);
    if (display.transport == Transport::Tcp)
        return port ? ConnectTcp(display, *port) : strerrordesc_np(EINVAL);
    const std::string path = core::XSocketPath(display.number);
    const int abstract = ConnectUnix(path, true);
    if (abstract == 0)
        return {};
    // Only an abstract socket that is missing or refused falls through to the socket file; any
    // other error is reported as it stands.
    if (abstract != ENOENT && abstract != ECONNREFUSED)
        return strerrordesc_np(abstract);
    const int file = ConnectUnix(path, false);
    if (file == 0)
        return {};
    // The TCP fallback applies only to Transport::Local. Its own failure reason is dropped, so the
    // socket file's errno is what gets reported.
    if (display.transport == Transport::Local && port && ConnectTcp(display, *port).empty())
        return {};
    return strerrordesc_np(file);
}

std::string Resolved(const std::string& path)
{
    // realpath needs a PATH_MAX buffer; when it fails, the path is kept as it was given.
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

} // namespace

core::DisplayEnvironment ReadDisplayEnvironment()
{
    return { Variable("QT_QPA_PLATFORM"), Variable("XDG_SESSION_TYPE"), Variable("DISPLAY"),
        Variable("WAYLAND_DISPLAY"), Variable("XDG_RUNTIME_DIR") };
}

bool PlatformPluginInstalled(std::string_view platform)
{
    // Qt finds a plugin by the key in its metadata, which only loading it tells; the files are
    // named after their keys, but for "wayland", which is the generic Wayland plugin's.
    const std::string file
        = platform == "wayland" ? "libqwayland-generic.so" : "libq" + std::string(platform) + ".so";
    // Searched in order: QT_QPA_PLATFORM_PLUGIN_PATH as given, then each QT_PLUGIN_PATH entry with
    // /platforms added, then Qt's own folder. For example, "/a::/b" gives "/a/platforms" and
    // "/b/platforms", and the empty middle entry is skipped.
    std::vector<std::string> folders;
    if (const auto own = Variable("QT_QPA_PLATFORM_PLUGIN_PATH"); own && !own->empty())
        folders.push_back(*own);
    if (const auto paths = Variable("QT_PLUGIN_PATH")) {
        std::string_view rest = *paths;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            if (const std::string_view folder = rest.substr(0, colon); !folder.empty())
                folders.push_back(std::string(folder) + "/platforms");
            // With no colon left, the whole rest is removed, which ends the loop.
            rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
        }
    }
    folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms");
    for (const std::string& folder : folders) {
        // A readable file is enough; the plugin is not loaded, so a broken plugin still counts as
        // installed.
        if (::access((folder + '/' + file).c_str(), R_OK) == 0)
            return true;
    }
    return false;
}

ChosenDisplay ChooseDisplay(const core::DisplayEnvironment& env, const PluginCheck& pluginInstalled)
{
    std::vector<DisplayAttempt> attempts;
    for (const core::PlatformChoice& platform : core::QtPlatformOrder(env)) {
        switch (platform.kind) {
        case DisplayKind::None:
            // A platform with no display is taken at once, keyed by the platform's name.
            return { true, platform, platform.platform, {} };
        case DisplayKind::X11: {
            // Unset, Qt's xcb fails, and there is nothing to name.
            if (!env.display)
                continue;
            const auto display = core::ParseXDisplay(*env.display);
            if (!display) {
                attempts.push_back({ *env.display, DisplayProblem::BadName, {} });
                continue;
            }
            std::string failure = ReachX(*display);
            if (failure.empty())
                return { true, platform, core::XDisplayKey(*display), {} };
            attempts.push_back({ *env.display, DisplayProblem::System, std::move(failure) });
            continue;
        }
        case DisplayKind::Wayland: {
            const std::string shown = core::WaylandDisplayShown(env.waylandDisplay);
            // The plugin is checked before the socket, so a missing plugin is what gets reported
            // even when the socket would answer.
            if (!pluginInstalled(platform.platform)) {
                attempts.push_back({ shown, DisplayProblem::NoPlugin, {} });
                continue;
            }
            const auto socket = core::WaylandSocketPath(env.waylandDisplay, env.runtimeDir);
            if (!socket) {
                // NoRuntimeDir only when a non-empty relative name could not become a path because
                // XDG_RUNTIME_DIR is unset, empty or not absolute; for example "wayland-0" with no
                // runtime directory. Every other unresolvable name is BadName.
                const bool relative = shown.empty() || shown.front() != '/';
                const bool runtimeAbsolute
                    = env.runtimeDir && !env.runtimeDir->empty() && env.runtimeDir->front() == '/';
                attempts.push_back({ shown,
                    !shown.empty() && relative && !runtimeAbsolute ? DisplayProblem::NoRuntimeDir
                                                                   : DisplayProblem::BadName,
                    {} });
                continue;
            }
            if (const int error = ConnectUnix(*socket, false); error != 0) {
                attempts.push_back({ shown, DisplayProblem::System, strerrordesc_np(error) });
                continue;
            }
            // Keyed by the resolved socket, so two spellings of one socket find the same window.
            return { true, platform, Resolved(*socket), {} };
        }
        }
    }
    return { false, {}, {}, core::NoDisplayText(attempts) };
}

std::string KeyOfStartedPlatform(
    const ChosenDisplay& chosen, const core::DisplayEnvironment& env, std::string_view platform)
{
    // Qt started the platform that was chosen, so the key found by connecting stands.
    if (chosen.found && platform == chosen.platform.platform)
        return chosen.key;
    // Otherwise the key comes from the environment alone, with no connect: raw DISPLAY text when
    // it does not parse, the shown Wayland name when no socket path can be made, and the
    // platform's name for every other platform.
    switch (core::KindOfPlatform(platform)) {
    case DisplayKind::X11:
        if (env.display) {
            const auto display = core::ParseXDisplay(*env.display);
            return display ? core::XDisplayKey(*display) : *env.display;
        }
        return {};
    case DisplayKind::Wayland:
        if (const auto socket = core::WaylandSocketPath(env.waylandDisplay, env.runtimeDir))
            return Resolved(*socket);
        return core::WaylandDisplayShown(env.waylandDisplay);
    case DisplayKind::None:
        break;
    }
    return std::string(platform);
}

} // namespace sonabel::app
