/*
 * Generates a mono sine wave from a running frame counter, so each call continues the phase where
 * the last one stopped, and stops at a frame count fixed by the requested duration.
 */
#include "platform/sound/ToneSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sonabel::sound {

// The fade is rate/200 frames, capped at half the tone so both ramps fit; 3 ms at 48 kHz gives 144
// frames and 72-frame fades, not 240.
ToneSource::ToneSource(double frequencyHz, int milliseconds, int sampleRate, float amplitude)
    : frequency_(frequencyHz)
    , rate_(sampleRate)
    , amplitude_(amplitude)
    , total_(static_cast<std::int64_t>(sampleRate) * std::max(milliseconds, 0) / 1000)
    , fade_(std::min<std::int64_t>(sampleRate / 200, total_ / 2))
{ }

std::size_t ToneSource::readFrames(float* out, std::size_t frames)
{
    // Clamps to the frames left, so the call returns 0 once the tone is finished.
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(frames), total_ - position_));
    const double step = 2.0 * std::numbers::pi * frequency_ / rate_;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t k = position_ + static_cast<std::int64_t>(i);
        double gain = 1.0;
        // The gain is the smallest of 1, the rising ramp and the falling ramp, so the middle of
        // the tone plays at full amplitude.
        if (fade_ > 0)
            gain = std::min({ 1.0, static_cast<double>(k) / fade_,
                static_cast<double>(total_ - 1 - k) / fade_ });
        out[i] = static_cast<float>(amplitude_ * gain * std::sin(step * static_cast<double>(k)));
    }
    position_ += static_cast<std::int64_t>(n);
    return n;
}

} // namespace sonabel::sound
