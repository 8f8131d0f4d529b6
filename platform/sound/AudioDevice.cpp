/*
 * Opens SDL's default output device and feeds it from an SPSC ring on SDL's audio thread, padding
 * with silence whatever the ring cannot give. Open sets the format and the ring before it sets
 * ready_ and unpauses the device, and the callback reads the ring only after seeing ready_.
 * Atomics carry counters and times from the callback to other threads; the plain fields are
 * touched by the callback alone.
 */
#include "platform/sound/AudioDevice.h"

#include <SDL.h>

#include <cmath>
#include <cstring>

namespace sonabel::sound {
namespace {

// Preferences only; Open keeps whatever rate, channels and period the device returns.
constexpr int kPreferredRate = 48000;
constexpr int kPreferredChannels = 2;
constexpr int kPreferredPeriodFrames = 512;
// A sample whose magnitude exceeds this counts as audible for the probe.
constexpr float kAudibleLevel = 1e-4f;

// firstAudibleTime turns this count back into a steady_clock time point.
std::int64_t SteadyNowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

AudioDevice::OpenResult AudioDevice::Open(double ringSeconds)
{
    // Made first because its address is the callback's userdata; on an early return the unique_ptr
    // deletes it and the destructor closes id_ if it was set.
    std::unique_ptr<AudioDevice> device(new AudioDevice());
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0)
        return { nullptr, OpenError::NoDriver };

    SDL_AudioSpec want {};
    want.freq = kPreferredRate;
    want.format = AUDIO_F32SYS;
    want.channels = kPreferredChannels;
    want.samples = kPreferredPeriodFrames;
    want.callback = &AudioDevice::Callback;
    want.userdata = device.get();
    SDL_AudioSpec have {};
    // The sample format stays float (SDL converts if the hardware wants another); rate,
    // channels and period follow the device.
    device->id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE
            | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device->id_ == 0)
        return { nullptr, OpenError::NoDevice };
    // Any other sample format is refused, since the callback writes floats.
    if (have.channels < 1 || have.freq <= 0 || have.format != AUDIO_F32SYS)
        return { nullptr, OpenError::NoDevice };

    device->format_ = DeviceFormat { have.freq, have.channels, have.samples };
    // Example: 1.0 s at 48000 Hz with 512-frame periods gives 48000 + 2048 = 50048 frames.
    const auto capacity = static_cast<std::size_t>(ringSeconds * have.freq) + 4u * have.samples;
    auto [writer, reader] = SpscRing::Create(have.channels, capacity);
    device->writer_ = std::move(writer);
    device->reader_ = std::move(reader);
    // The release pairs with the callback's acquire, so a callback that sees true also sees
    // format_ and reader_.
    device->ready_.store(true, std::memory_order_release);
    SDL_PauseAudioDevice(device->id_, 0);
    return { std::move(device), OpenError::None };
}

AudioDevice::~AudioDevice()
{
    if (id_ != 0)
        SDL_CloseAudioDevice(id_);
}

void SDLCALL AudioDevice::Callback(void* self, Uint8* stream, int len)
{
    auto* device = static_cast<AudioDevice*>(self);
    // Stamped before any other check, so every call counts for sinceLastCallback.
    device->lastCallbackNs_.store(SteadyNowNs(), std::memory_order_relaxed);
    if (len <= 0)
        return;
    const auto bytes = static_cast<std::size_t>(len);
    if (!device->ready_.load(std::memory_order_acquire)) {
        std::memset(stream, 0, bytes);
        return;
    }
    const std::size_t frameBytes
        = sizeof(float) * static_cast<std::size_t>(device->format_.channels);
    // Whole frames only. Example: stereo floats make 8-byte frames; len 4100 gives 512 frames and
    // 4 tail bytes, which are zeroed.
    device->fill(reinterpret_cast<float*>(stream), bytes / frameBytes);
    const std::size_t tail = bytes % frameBytes;
    if (tail != 0)
        std::memset(stream + (bytes - tail), 0, tail);
}

void AudioDevice::fill(float* out, std::size_t frames) noexcept
{
    // The generation is loaded before the ring is read: the producer arms after it cuts, so a
    // callback that sees the new generation also sees the cut and never times the old sound.
    const std::uint64_t armed = armedGeneration_.load(std::memory_order_acquire);
    const std::size_t got = reader_.read(out, frames);
    // Counts only a short callback that follows a full one.
    if (got < frames && lastCallbackFull_)
        ranDry_.fetch_add(1, std::memory_order_relaxed);
    lastCallbackFull_ = got == frames;
    // A gap heard in the middle of a sound counts once, however many callbacks it lasts.
    const bool gap = got < frames && reader_.soundUnderWay();
    if (gap && !inGap_)
        underruns_.fetch_add(1, std::memory_order_relaxed);
    inGap_ = gap;
    const auto channels = static_cast<std::size_t>(format_.channels);
    std::memset(out + got * channels, 0, (frames - got) * channels * sizeof(float));
    // Equal when no probe is armed (both 0) or this arming is already recorded.
    if (armed == seenGeneration_)
        return;
    // Scans only the frames read from the ring, not the padding; a callback with nothing audible
    // leaves seenGeneration_ so the next one keeps looking.
    for (std::size_t i = 0; i < got * channels; ++i) {
        if (std::fabs(out[i]) > kAudibleLevel) {
            firstAudibleNs_.store(SteadyNowNs(), std::memory_order_relaxed);
            // Stored after the time, with release, so a reader that sees this generation also sees
            // the time.
            recordedGeneration_.store(armed, std::memory_order_release);
            seenGeneration_ = armed;
            return;
        }
    }
}

bool AudioDevice::removed() const noexcept
{
    // Reads SDL's flags only, without a lock: safe beside a call that waits on the server.
    return SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED;
}

std::optional<std::chrono::steady_clock::duration> AudioDevice::sinceLastCallback() const noexcept
{
    const std::int64_t last = lastCallbackNs_.load(std::memory_order_relaxed);
    // 0 is the initial value: the callback has not run yet.
    if (last == 0)
        return std::nullopt;
    return std::chrono::nanoseconds(SteadyNowNs() - last);
}

void AudioDevice::armFirstAudibleProbe() noexcept
{
    // Each arming is a new generation, so a time recorded for an earlier one no longer matches.
    armedGeneration_.fetch_add(1, std::memory_order_acq_rel);
}

std::optional<std::chrono::steady_clock::time_point> AudioDevice::firstAudibleTime() const noexcept
{
    const std::uint64_t recorded = recordedGeneration_.load(std::memory_order_acquire);
    // Nothing recorded yet, or armed again since the last record.
    if (recorded == 0 || recorded != armedGeneration_.load(std::memory_order_acquire))
        return std::nullopt;
    return std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(firstAudibleNs_.load(std::memory_order_relaxed)));
}

} // namespace sonabel::sound
