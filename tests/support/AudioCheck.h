#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Helpers for tests that check what reached the audio device through SDL's disk driver
// (SDL_AUDIODRIVER=disk), which writes the device's samples to SDL_DISKAUDIOFILE.
//
// Things to know about that driver: it plays in real time, writes silence while nothing plays,
// and truncates the file each time the device opens; our sound service opens the device at the
// first Play and keeps it open, so one test process sees one growing file. A sound therefore
// never starts at offset 0: note CapturedFrames() before a play request, read from there and
// look for the first audible frame. The driver writes through a stdio buffer, so the last
// ~20 ms may reach the file late: wait a little past the end of a sound before reading it.
// The samples are 32-bit floats, interleaved, with the channel count and rate of
// SoundService::OpenedDeviceFormat().
namespace sonabel::testsupport {

// Points SDL's disk driver at `dir`/capture.raw and returns that path. Call it before the
// first play request of the process (before the device opens).
std::string UseDiskCapture(const std::string& dir);

// Whole frames in the capture file right now.
[[nodiscard]] std::size_t CapturedFrames(const std::string& path, int channels);

// Waits until the capture holds at least `frames` frames, or `timeout` passes; returns whether
// it does.
bool WaitForCapturedFrames(
    const std::string& path, int channels, std::size_t frames, std::chrono::milliseconds timeout);

// The captured frames from `fromFrame` on, each mixed to mono (the mean of its channels).
[[nodiscard]] std::vector<float> ReadCapturedMono(
    const std::string& path, int channels, std::size_t fromFrame = 0);

// A sample counts as audible when its magnitude is above this.
inline constexpr float kAudibleLevel = 1e-3f;

// Index of the first audible sample at or after `from`.
[[nodiscard]] std::optional<std::size_t> FirstAudibleFrame(
    std::span<const float> mono, std::size_t from = 0, float level = kAudibleLevel);

// Where the sound that is audible at `from` stops: the index just after its last audible
// sample, i.e. the start of the first run of at least `minSilentFrames` inaudible samples.
// Returns mono.size() when the sound runs to the end of the capture.
[[nodiscard]] std::size_t EndOfSound(std::span<const float> mono, std::size_t from,
    std::size_t minSilentFrames, float level = kAudibleLevel);

// The dominant frequency of a steady tone, in Hz, from its rising zero crossings (with
// hysteresis, so noise near zero does not count, and interpolated between samples). 0 when
// the stretch holds fewer than two full periods.
[[nodiscard]] double EstimateFrequency(std::span<const float> mono, int sampleRate);

// One tone heard in a capture: where it starts and stops (frames) and its frequency, measured
// away from both edges.
struct HeardTone {
    std::size_t start = 0;
    std::size_t end = 0;
    double hz = 0;
    [[nodiscard]] double seconds(int sampleRate) const { return double(end - start) / sampleRate; }
};

// The first tone at or after `from`, or nothing when all is silent. A tone ends at the first
// 10 ms of silence.
[[nodiscard]] std::optional<HeardTone> FindTone(
    std::span<const float> mono, int sampleRate, std::size_t from = 0);

} // namespace sonabel::testsupport
