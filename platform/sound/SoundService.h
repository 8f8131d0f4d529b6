#pragma once

#include "platform/sound/DeviceFormat.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sonabel::sound {

class AudioDevice;
class PlaybackWorker;

// The default sound: what a play request gives when its file cannot be found, opened or decoded.
inline constexpr double kDefaultToneHz = 880.0;
inline constexpr int kDefaultToneMs = 150;

// Plays WAV files on the system's sound device, one at a time, asynchronously.
//
// Threading: every public member may be called from any thread; calls are serialised by an
// internal mutex. The service owns a decoder thread (see PlaybackWorker) and SDL's audio thread
// (see AudioDevice); both end and are joined when the service is destroyed at exit.
class SoundService {
public:
    // What the latest play request ended up playing.
    enum class Played { Nothing, File, DefaultTone };

    static SoundService& Instance();

    // Plays a WAV file once, asynchronously. `name` may be relative (resolved against the
    // current directory at the moment of the call). Cuts off the sound that is playing. Returns
    // once playback has begun (the first buffer is ready for the device), never after reading
    // the whole file. A name that cannot be found, opened or decoded plays the default sound;
    // an empty name counts as not found. Without a sound device nothing plays.
    void Play(const std::string& name);
    // Ends whatever sound is playing; does nothing when none plays.
    void Stop();

    // Test hooks. The format of the opened device (empty before the first Play, or when there is
    // no device); what the latest Play played; and when the audio callback first handed the
    // device a non-silent sample of the latest Play's sound.
    [[nodiscard]] std::optional<DeviceFormat> OpenedDeviceFormat();
    [[nodiscard]] Played LastPlayed();
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> FirstAudibleTime();
    // Benchmark hook: see AudioDevice::ringRanDry (0 without a device).
    [[nodiscard]] std::uint64_t RingRanDry();

    SoundService(const SoundService&) = delete;
    SoundService& operator=(const SoundService&) = delete;

private:
    SoundService();
    ~SoundService();
    bool ensureDevice();

    std::mutex mutex_;
    bool deviceTried_ = false;
    Played lastPlayed_ = Played::Nothing;
    std::unique_ptr<AudioDevice> device_;
    std::unique_ptr<PlaybackWorker> worker_; // after device_, so it is destroyed before it
};

} // namespace sonabel::sound
