/*
 * Reads back what SDL's disk audio driver wrote, a file of interleaved 32-bit floats, and finds
 * sounds in it. CapturedFrames sizes the file in whole frames, WaitForCapturedFrames polls that
 * size, and ReadCapturedMono averages each frame's channels. The mono samples then go through
 * FirstAudibleFrame and EndOfSound, which locate a sound, and EstimateFrequency, which measures
 * its pitch. FindTone chains these in that order.
 */
#include "tests/support/AudioCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace sonabel::testsupport {

std::string UseDiskCapture(const std::string& dir)
{
    // The driver reads SDL_DISKAUDIOFILE when the device opens, so setting it later has no effect
    // on a device that is already open.
    const std::string path = dir + "/capture.raw";
    ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    return path;
}

std::size_t CapturedFrames(const std::string& path, int channels)
{
    // A missing file and a channel count below one both count as 0 frames.
    struct stat st { };
    if (channels < 1 || ::stat(path.c_str(), &st) != 0)
        return 0;
    // Bytes of a partly written frame are dropped: 34 bytes at 2 channels give 34 / 8 = 4 frames.
    return static_cast<std::size_t>(st.st_size)
        / (sizeof(float) * static_cast<std::size_t>(channels));
}

bool WaitForCapturedFrames(
    const std::string& path, int channels, std::size_t frames, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The deadline is checked only while the count is short, so a count reached late still returns
    // true. The file is re-stat'ed every 5 ms.
    while (CapturedFrames(path, channels) < frames) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<float> ReadCapturedMono(const std::string& path, int channels, std::size_t fromFrame)
{
    std::vector<float> mono;
    if (channels < 1)
        return mono;
    const auto ch = static_cast<std::size_t>(channels);
    // The total is taken before the file is opened, so frames written after this point are not
    // read.
    const std::size_t total = CapturedFrames(path, channels);
    if (fromFrame >= total)
        return mono;
    std::ifstream in(path, std::ios::binary);
    // Frame 1 at 2 channels starts 1 * 2 * 4 = 8 bytes in.
    in.seekg(static_cast<std::streamoff>(fromFrame * ch * sizeof(float)));
    std::vector<float> interleaved((total - fromFrame) * ch);
    in.read(reinterpret_cast<char*>(interleaved.data()),
        static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
    // Counts the frames actually read, not the frames requested, so a shorter read yields fewer
    // mono samples and never uninitialised ones.
    const auto frames = static_cast<std::size_t>(in.gcount()) / (ch * sizeof(float));
    mono.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (std::size_t c = 0; c < ch; ++c)
            sum += interleaved[f * ch + c];
        // Example: the frame {0.5, 0.25} averages to 0.375.
        mono[f] = sum / static_cast<float>(ch);
    }
    return mono;
}

std::optional<std::size_t> FirstAudibleFrame(
    std::span<const float> mono, std::size_t from, float level)
{
    for (std::size_t i = from; i < mono.size(); ++i) {
        if (std::fabs(mono[i]) > level)
            return i;
    }
    return std::nullopt;
}

std::size_t EndOfSound(
    std::span<const float> mono, std::size_t from, std::size_t minSilentFrames, float level)
{
    // lastAudible starts at `from`, so a silent stretch starting at `from` is also measured from
    // there.
    std::size_t lastAudible = from;
    bool any = false;
    for (std::size_t i = from; i < mono.size(); ++i) {
        if (std::fabs(mono[i]) > level) {
            lastAudible = i;
            any = true;
        } else if (i - lastAudible >= minSilentFrames) {
            break;
        }
    }
    if (!any)
        return from;
    const std::size_t end = lastAudible + 1;
    // A sound still audible within the last minSilentFrames has not been seen to stop.
    return mono.size() - end < minSilentFrames ? mono.size() : end;
}

double EstimateFrequency(std::span<const float> mono, int sampleRate)
{
    float peak = 0;
    for (float v : mono)
        peak = std::max(peak, std::fabs(v));
    if (peak <= 0 || sampleRate <= 0)
        return 0;
    // A crossing counts only after the signal has dipped below -20% of its peak since the last
    // counted crossing. Wiggles around zero therefore cannot re-arm it.
    const float hysteresis = 0.2f * peak;
    bool armed = false;
    double first = -1;
    double last = -1;
    long crossings = 0;
    for (std::size_t i = 1; i < mono.size(); ++i) {
        if (mono[i] < -hysteresis)
            armed = true;
        if (armed && mono[i - 1] <= 0 && mono[i] > 0) {
            // Linear interpolation between the two samples. For mono[i-1] = -0.1 and mono[i] =
            // 0.3, t = (i-1) + 0.1/0.4 = (i-1) + 0.25.
            const double t = static_cast<double>(i - 1)
                + mono[i - 1] / static_cast<double>(mono[i - 1] - mono[i]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
            armed = false;
        }
    }
    // Three rising crossings span two full periods; fewer than that gives 0.
    if (crossings < 3 || last <= first)
        return 0;
    // This divides crossings-1 periods by the sample span between the first and last crossing. For
    // example, 3 crossings spanning 218.18 samples at 48 kHz give 2 * 48000 / 218.18 ≈ 440 Hz.
    return static_cast<double>(crossings - 1) * sampleRate / (last - first);
}

std::optional<HeardTone> FindTone(std::span<const float> mono, int sampleRate, std::size_t from)
{
    const std::optional<std::size_t> start = FirstAudibleFrame(mono, from);
    if (!start)
        return std::nullopt;
    HeardTone tone;
    tone.start = *start;
    // sampleRate / 100 is 10 ms of frames, 480 at 48 kHz.
    tone.end = EndOfSound(mono, *start, static_cast<std::size_t>(sampleRate / 100));
    // Fades and resampler ringing live at the edges; the pitch is measured in between.
    const std::size_t margin = std::min<std::size_t>(
        static_cast<std::size_t>(sampleRate / 100), (tone.end - tone.start) / 4);
    // For a 4800-frame tone at 48 kHz the margin is 480, so the middle 3840 frames are measured.
    // The length / 4 cap keeps both margins inside short tones.
    tone.hz = EstimateFrequency(
        mono.subspan(tone.start + margin, tone.end - tone.start - 2 * margin), sampleRate);
    return tone;
}

} // namespace sonabel::testsupport
