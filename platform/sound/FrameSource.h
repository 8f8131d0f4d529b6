#pragma once

#include <cstddef>

namespace sonabel::sound {

// Something that yields interleaved float frames at a fixed rate and channel count: a decoded
// file or a synthesised tone. Used from one thread at a time.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    [[nodiscard]] virtual int channels() const noexcept = 0;
    [[nodiscard]] virtual int sampleRate() const noexcept = 0;
    // Fills `out` with up to `frames` frames; returns how many. 0 means the end, unless
    // starved() then says the data has only not arrived yet.
    virtual std::size_t readFrames(float* out, std::size_t frames) = 0;
    [[nodiscard]] virtual bool starved() const noexcept { return false; }
};

} // namespace sonabel::sound
