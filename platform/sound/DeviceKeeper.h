#pragma once

#include "platform/sound/DeviceFormat.h"
#include "platform/sound/FrameSource.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace sonabel::sound {

class AudioDevice;
class PlaybackWorker;

// Keeps an output device open for the sound service, and opens it again whenever it is lost:
// when SDL reports it removed, when its callback stops while it should be playing (SDL's
// PipeWire driver reports nothing when the server goes away), and at the next play after an
// open that failed. On the desktop's sound server rather than the bare hardware: a device SDL
// opened on ALSA because the server was late moves to the server once it is there.
//
// Threading: every public member may be called from any thread and never waits on the sound
// server. Opening, closing, and starting or ending SDL's audio all happen on the keeper's own
// thread, the only one that can be held by a server that hangs. The destructor waits for that
// thread a moment only: when the server holds it, it is left to end with the process, together
// with what it holds.
class DeviceKeeper {
public:
    // The device and the decoder thread feeding it, replaced together.
    struct Output;
    using Clock = std::chrono::steady_clock;
    enum class Handed { Playing, WaitingForDevice };
    // Called on the keeper's thread once a device is there for a sound that waited for one,
    // under no lock of the keeper's: calls `playNow` if the sound is still wanted, with what
    // must stay in order with the caller's other requests held, and says whether it did.
    using Resume = std::function<bool(const std::function<void()>& playNow)>;
    // The keeper's state, which its thread shares.
    struct Shared;

    explicit DeviceKeeper(std::FILE* complaints = stderr);
    ~DeviceKeeper();
    DeviceKeeper(const DeviceKeeper&) = delete;
    DeviceKeeper& operator=(const DeviceKeeper&) = delete;

    // A play is coming: opens the device now if there is none or it is lost, so that the open
    // overlaps the reading of the file.
    void Want();
    // Plays `source` on the device, cutting off what plays; returns once it is under way. With
    // no device that plays, keeps it for the device being opened and offers it to `resume`
    // there if a device opens within a moment; otherwise it never plays.
    Handed Play(std::unique_ptr<FrameSource> source, Resume resume);
    // Ends what plays and forgets a sound waiting for the device.
    void Stop();
    // Waits until no open is under way and no sound waits for the device, or `limit` passes.
    bool WaitUntilSettled(Clock::duration limit);
    // True after an open failed, until one succeeds: no sound can be heard for now.
    [[nodiscard]] bool KnownMissing();

    // Probes for tests and benchmarks, of the device open now (none before the first play).
    [[nodiscard]] std::optional<DeviceFormat> Format();
    [[nodiscard]] std::optional<Clock::time_point> FirstAudibleTime();
    [[nodiscard]] std::uint64_t RingRanDry();
    [[nodiscard]] std::uint64_t Underruns();
    // How many devices have been opened since the keeper was made.
    [[nodiscard]] std::uint64_t Opens();

    // SdlAudioSubsystem's removal handler; `context` is the Shared.
    static void OnRemoved(void* context);

private:
    static void Run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
};

} // namespace sonabel::sound
