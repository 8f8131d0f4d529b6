#include "platform/sound/AudioDrivers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sonabel::sound {
namespace {

std::string EnvOr(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// A connect to a listening Unix socket is answered by the kernel, even when the server behind
// it is stopped: the probe cannot hang.
bool Listening(const std::string& path)
{
    sockaddr_un address {};
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool answered
        = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
        || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return answered;
}

std::string PulseSocket()
{
    // PULSE_SERVER may name several servers or a TCP one; only a plain Unix path is probed, and
    // anything else counts as there (the driver itself will tell).
    const std::string server = EnvOr("PULSE_SERVER", "");
    if (!server.empty())
        return server.rfind("unix:", 0) == 0 ? server.substr(5) : server;
    const std::string runtime = EnvOr("PULSE_RUNTIME_PATH", "");
    if (!runtime.empty())
        return runtime + "/native";
    const std::string xdg = EnvOr("XDG_RUNTIME_DIR", "");
    return xdg.empty() ? std::string() : xdg + "/pulse/native";
}

std::string PipeWireSocket()
{
    const std::string remote = EnvOr("PIPEWIRE_REMOTE", "pipewire-0");
    if (remote.front() == '/')
        return remote;
    const std::string dir = EnvOr("PIPEWIRE_RUNTIME_DIR", EnvOr("XDG_RUNTIME_DIR", "").c_str());
    return dir.empty() ? std::string() : dir + "/" + remote;
}

} // namespace

bool DriverChosenByUser()
{
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    return chosen && *chosen;
}

const char* ProgramDriverOrder(bool pipeWireFirst)
{
    return pipeWireFirst ? "pipewire,pulseaudio,alsa,sndio,dsp"
                         : "pulseaudio,pipewire,alsa,sndio,dsp";
}

bool IsServerDriver(std::string_view driver)
{
    return driver == "pulseaudio" || driver == "pipewire";
}

bool CanLoseDevices(std::string_view driver)
{
    return driver != "disk" && driver != "dummy";
}

bool SoundServerListening()
{
    const std::string pulse = PulseSocket();
    if (!pulse.empty() && pulse.front() != '/')
        return true;
    return Listening(pulse) || Listening(PipeWireSocket());
}

} // namespace sonabel::sound
