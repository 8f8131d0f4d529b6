#pragma once

#include "platform/sound/FrameSource.h"

#include <cstdint>
#include <memory>

struct sf_private_tag;

namespace sonabel::sound {

class FileBlocks;

// Decodes a RIFF, RIFX (big-endian) or RF64 WAVE file with libsndfile into float frames, after
// checking every value SDL will later see. Nothing in the file is trusted: whatever is refused
// comes back as an error value, never as an exception or an abort.
class WaveDecoder final : public FrameSource {
public:
    static constexpr int kMinChannels = 1;
    // libsndfile's own limit; SampleConverter folds whatever SDL has no layout for.
    static constexpr int kMaxChannels = 1'024;
    // SDL resamples any positive rate to the device's, so a 7 Hz file plays at 7 Hz.
    static constexpr int kMinSampleRate = 1;
    static constexpr int kMaxSampleRate = 768'000;

    enum class OpenError {
        None,
        NotReadable, // the descriptor cannot be read or duplicated
        NotWave, // the content is not RIFF/RIFX/RF64 WAVE, whatever the name says
        Undecodable, // libsndfile refused it
        ChannelCount, // outside kMinChannels..kMaxChannels
        SampleRate, // outside kMinSampleRate..kMaxSampleRate
    };

    struct OpenResult {
        std::unique_ptr<WaveDecoder> decoder; // set exactly when error is None
        OpenError error = OpenError::None;
    };

    // Reads through a duplicate of `fd`; the caller keeps and closes its own descriptor.
    static OpenResult Open(int fd);
    // Reads through `blocks`, which the decoder keeps.
    static OpenResult Open(std::unique_ptr<FileBlocks> blocks);

    ~WaveDecoder() override;
    WaveDecoder(const WaveDecoder&) = delete;
    WaveDecoder& operator=(const WaveDecoder&) = delete;

    [[nodiscard]] int channels() const noexcept override { return channels_; }
    [[nodiscard]] int sampleRate() const noexcept override { return rate_; }
    [[nodiscard]] std::int64_t frames() const noexcept { return frames_; }
    // libsndfile's format word (major | subtype), for tests and diagnostics.
    [[nodiscard]] int format() const noexcept { return format_; }
    // The file as read so far: its stamp, the memory its block holds, what its calls cost.
    [[nodiscard]] const FileBlocks& file() const noexcept;
    // Never yields NaN, infinities or values beyond [-1, 1], whatever a float file holds.
    std::size_t readFrames(float* out, std::size_t frames) override;

private:
    struct Closer {
        void operator()(sf_private_tag* file) const noexcept;
    };
    using FilePtr = std::unique_ptr<sf_private_tag, Closer>;

    struct VirtualFile;

    WaveDecoder(std::unique_ptr<VirtualFile> io, FilePtr file, int channels, int rate,
        std::int64_t frames, int format);

    std::unique_ptr<VirtualFile> io_; // before file_, so libsndfile lets go of it first
    FilePtr file_;
    int channels_;
    int rate_;
    std::int64_t frames_;
    int format_;
};

} // namespace sonabel::sound
