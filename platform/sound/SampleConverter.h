#pragma once

#include <SDL_audio.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace sonabel::sound {

// Converts float frames from a source's rate and channel count to the device's, through an
// SDL_AudioStream that it owns. SDL 2.26 takes the channel count as 8 bits and knows layouts
// of at most 8 channels, so wider sources are first folded to stereo here.
// Used by one thread at a time.
class SampleConverter {
public:
    // nullptr when SDL cannot make the stream. Channel counts and rates must already be checked.
    static std::unique_ptr<SampleConverter> Create(
        int srcChannels, int srcRate, int dstChannels, int dstRate);

    [[nodiscard]] bool put(const float* frames, std::size_t count);
    // Marks the end of the input, so the resampler hands out what it still holds.
    [[nodiscard]] bool flush();
    [[nodiscard]] std::size_t availableFrames() const;
    // Every sample it hands out is within [-1, 1].
    std::size_t get(float* out, std::size_t maxFrames);

private:
    struct StreamDeleter {
        void operator()(SDL_AudioStream* stream) const noexcept { SDL_FreeAudioStream(stream); }
    };

    SampleConverter(std::unique_ptr<SDL_AudioStream, StreamDeleter> stream, int srcChannels,
        int streamChannels, int dstChannels);

    std::unique_ptr<SDL_AudioStream, StreamDeleter> stream_;
    int srcChannels_;
    int streamChannels_;
    int dstChannels_;
    std::vector<float> folded_;
};

} // namespace sonabel::sound
