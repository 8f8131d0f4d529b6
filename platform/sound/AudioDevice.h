#pragma once

#include "platform/sound/DeviceFormat.h"
#include "platform/sound/SpscRing.h"

#include <SDL_audio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace sonabel::sound {

// The one output device, opened through SDL at 48 kHz float stereo or what the device prefers,
// and fed from an SPSC ring. SDL's audio subsystem must be initialised for as long as the device
// lives (see SdlAudioSubsystem).
//
// Threading: Open and the destructor call on the sound server and can wait on it for as long as
// it hangs: they run on the DeviceKeeper's thread only. takeWriter, armFirstAudibleProbe,
// firstAudibleTime and the health queries run on any of the owner's threads and never wait. The
// SDL callback runs on SDL's audio thread and only copies from the ring, writes silence where
// the ring is empty and updates atomics: no locks, no allocation, no I/O, no logging. Closing
// the device stops the callback before the ring goes away.
class AudioDevice {
public:
    enum class OpenError { None, NoDriver, NoDevice };
    struct OpenResult {
        std::unique_ptr<AudioDevice> device; // set exactly when error is None
        OpenError error = OpenError::None;
    };

    // The ring holds at least `ringSeconds` of device frames.
    static OpenResult Open(double ringSeconds);

    // SDL says the device is gone (its server went away, the hardware was unplugged): it will
    // never play again.
    [[nodiscard]] bool removed() const noexcept;
    // How long ago the callback last ran; none before its first run. SDL calls it once a period
    // while the device plays, silence included; a callback that stops means a server that
    // stopped answering, one that never starts a stream the server never connected.
    [[nodiscard]] std::optional<std::chrono::steady_clock::duration>
    sinceLastCallback() const noexcept;
    // Whether the ring still holds sound the device has not taken.
    [[nodiscard]] bool soundUnderWay() const noexcept { return reader_.soundUnderWay(); }

    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    [[nodiscard]] const DeviceFormat& format() const noexcept { return format_; }
    // The ring's writing side; there is exactly one, so this hands it out once.
    [[nodiscard]] SpscRing::Writer takeWriter() { return std::move(writer_); }

    // Test and benchmark hook: from now on the callback records the time at which it first
    // hands the device a non-silent sample.
    void armFirstAudibleProbe() noexcept;
    // That time, once the callback has recorded it for the latest arming.
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point>
    firstAudibleTime() const noexcept;
    // Benchmark hook: how often a callback found the ring short right after one that found it
    // full. A sound that ends may give one; many more than there are plays is the ring
    // running dry while sounds still play.
    [[nodiscard]] std::uint64_t ringRanDry() const noexcept
    {
        return ranDry_.load(std::memory_order_relaxed);
    }

    // How often the device found nothing to play in the middle of a sound: each is a gap the
    // listener heard. The end of a sound and a cut are not gaps.
    [[nodiscard]] std::uint64_t underruns() const noexcept
    {
        return underruns_.load(std::memory_order_relaxed);
    }

private:
    AudioDevice() = default;
    static void SDLCALL Callback(void* self, Uint8* stream, int len);
    void fill(float* out, std::size_t frames) noexcept;

    SDL_AudioDeviceID id_ = 0;
    DeviceFormat format_;
    SpscRing::Writer writer_;
    SpscRing::Reader reader_;
    std::atomic<bool> ready_ { false };
    std::atomic<std::uint64_t> armedGeneration_ { 0 };
    std::atomic<std::uint64_t> recordedGeneration_ { 0 };
    std::atomic<std::int64_t> firstAudibleNs_ { 0 };
    std::atomic<std::uint64_t> ranDry_ { 0 };
    std::uint64_t seenGeneration_ = 0; // the callback's own
    bool lastCallbackFull_ = false; // the callback's own
    std::atomic<std::uint64_t> underruns_ { 0 };
    bool inGap_ = false; // the callback's own
    std::atomic<std::int64_t> lastCallbackNs_ { 0 };
};

} // namespace sonabel::sound
