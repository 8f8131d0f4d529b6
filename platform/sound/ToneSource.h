#pragma once

#include "platform/sound/FrameSource.h"

#include <cstdint>

namespace sonabel::sound {

// A mono sine tone computed on the fly, with short linear fades so it starts and ends without
// a click. Needs no file, so it can always play.
class ToneSource final : public FrameSource {
public:
    ToneSource(
        double frequencyHz, int milliseconds, int sampleRate = 48000, float amplitude = 0.5f);

    [[nodiscard]] int channels() const noexcept override { return 1; }
    [[nodiscard]] int sampleRate() const noexcept override { return rate_; }
    std::size_t readFrames(float* out, std::size_t frames) override;

private:
    double frequency_;
    int rate_;
    float amplitude_;
    std::int64_t total_;
    std::int64_t fade_;
    std::int64_t position_ = 0;
};

} // namespace sonabel::sound
