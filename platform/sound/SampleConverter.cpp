/*
 * Converts float frames through the SDL stream it owns. Create tries a stream straight from the
 * source layout and, when SDL refuses one, builds a stereo or mono stream instead; put() then
 * averages the source channels down to that count in folded_, a scratch buffer whose storage is
 * reused between calls. Frames go in with put(), flush() marks the end, and get() takes converted
 * frames out clamped to [-1, 1].
 */
#include "platform/sound/SampleConverter.h"

#include <algorithm>
#include <limits>

namespace sonabel::sound {
namespace {

constexpr int kMaxSdlChannels = 8;

SDL_AudioStream* NewStream(int srcChannels, int srcRate, int dstChannels, int dstRate)
{
    return SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(srcChannels), srcRate, AUDIO_F32SYS,
        static_cast<Uint8>(dstChannels), dstRate);
}

} // namespace

SampleConverter::SampleConverter(std::unique_ptr<SDL_AudioStream, StreamDeleter> stream,
    int srcChannels, int streamChannels, int dstChannels)
    : stream_(std::move(stream))
    , srcChannels_(srcChannels)
    , streamChannels_(streamChannels)
    , dstChannels_(dstChannels)
{ }

std::unique_ptr<SampleConverter> SampleConverter::Create(
    int srcChannels, int srcRate, int dstChannels, int dstRate)
{
    if (srcChannels < 1 || dstChannels < 1 || dstChannels > kMaxSdlChannels || srcRate <= 0
        || dstRate <= 0)
        return nullptr;
    // put() folds only when streamChannels differs from srcChannels, so this starts equal and
    // changes only on the fallback below.
    int streamChannels = srcChannels;
    std::unique_ptr<SDL_AudioStream, StreamDeleter> stream;
    if (srcChannels <= kMaxSdlChannels)
        stream.reset(NewStream(srcChannels, srcRate, dstChannels, dstRate));
    // Reached both when the source has more than 8 channels and when SDL refused the direct
    // stream.
    if (!stream) {
        // A layout SDL does not know is folded to stereo (or mono for a mono device) first.
        streamChannels = std::min(dstChannels, 2);
        stream.reset(NewStream(streamChannels, srcRate, dstChannels, dstRate));
    }
    if (!stream)
        return nullptr;
    return std::unique_ptr<SampleConverter>(
        new SampleConverter(std::move(stream), srcChannels, streamChannels, dstChannels));
}

bool SampleConverter::put(const float* frames, std::size_t count)
{
    if (count == 0)
        return true;
    const float* data = frames;
    if (streamChannels_ != srcChannels_) {
        const auto src = static_cast<std::size_t>(srcChannels_);
        const auto dst = static_cast<std::size_t>(streamChannels_);
        // Every sample of the batch is reset to zero, because the loop below adds into it.
        folded_.assign(count * dst, 0.0f);
        for (std::size_t f = 0; f < count; ++f) {
            for (std::size_t c = 0; c < src; ++c)
                folded_[f * dst + c % dst] += frames[f * src + c];
            for (std::size_t d = 0; d < dst; ++d) {
                // Source channel c lands on c % dst, so this counts those channels to average
                // them. With 6 channels folded to 2, channels 0, 2 and 4 fall on 0 (share 3). With
                // 5 folded to 2, channel 0 gets 3 and channel 1 gets 2.
                const std::size_t share
                    = (src - d + dst - 1) / dst; // source channels that fell on d
                folded_[f * dst + d] /= static_cast<float>(share);
            }
        }
        data = folded_.data();
    }
    const std::size_t bytes = count * static_cast<std::size_t>(streamChannels_) * sizeof(float);
    // SDL takes the length as an int; a larger batch is refused rather than cut short.
    if (bytes > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    return SDL_AudioStreamPut(stream_.get(), data, static_cast<int>(bytes)) == 0;
}

bool SampleConverter::flush()
{
    return SDL_AudioStreamFlush(stream_.get()) == 0;
}

std::size_t SampleConverter::availableFrames() const
{
    const int bytes = SDL_AudioStreamAvailable(stream_.get());
    // Counted in device channels, since SDL holds converted data; a negative error reads as no
    // frames.
    return bytes <= 0 ? 0
                      : static_cast<std::size_t>(bytes)
            / (sizeof(float) * static_cast<std::size_t>(dstChannels_));
}

std::size_t SampleConverter::get(float* out, std::size_t maxFrames)
{
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(dstChannels_);
    // Caps the request so want * frameBytes fits in an int; stereo frames take 8 bytes each.
    const std::size_t want = std::min(
        maxFrames, static_cast<std::size_t>(std::numeric_limits<int>::max()) / frameBytes);
    const int got = SDL_AudioStreamGet(stream_.get(), out, static_cast<int>(want * frameBytes));
    if (got <= 0)
        return 0;
    // Integer division drops any trailing partial frame from the count.
    const std::size_t frames = static_cast<std::size_t>(got) / frameBytes;
    // The resampler rings past full scale (loud noise peaks near 1.5); a device would clip
    // that, or worse, so it is clamped here, after every step that could add to it.
    const std::size_t samples = frames * static_cast<std::size_t>(dstChannels_);
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    return frames;
}

} // namespace sonabel::sound
