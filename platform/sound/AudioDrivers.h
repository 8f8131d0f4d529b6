#pragma once

#include <string_view>

namespace sonabel::sound {

// Which of SDL's audio drivers the program asks for, and whether the desktop's sound server is
// there to be asked.

// SDL_AUDIODRIVER, when the user set it, names the drivers to try; the program's own order is
// used otherwise.
[[nodiscard]] bool DriverChosenByUser();
// The drivers SDL tries, best first, when the user named none. PipeWire's own protocol reaches
// the sink 15 ms sooner than PulseAudio's through pipewire-pulse; it comes second where the
// PipeWire there has no output (one that serves only video beside a PulseAudio server).
[[nodiscard]] const char* ProgramDriverOrder(bool pipeWireFirst);
// Whether `driver` (SDL's name) reaches a desktop sound server rather than the bare hardware.
[[nodiscard]] bool IsServerDriver(std::string_view driver);
// Whether devices of `driver` can stop or go away under the program: not so for SDL's file and
// silent drivers, which the tests use.
[[nodiscard]] bool CanLoseDevices(std::string_view driver);
// Whether a desktop sound server (PulseAudio's protocol, or PipeWire's) accepts connections in
// this session now. Only connects to the servers' sockets: never waits on a server that hangs.
[[nodiscard]] bool SoundServerListening();

} // namespace sonabel::sound
