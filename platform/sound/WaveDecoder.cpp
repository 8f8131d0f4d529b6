#include "platform/sound/WaveDecoder.h"

#include "platform/files/UniqueFd.h"

#include <sndfile.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sonabel::sound {
namespace {

// libsndfile recognises a dozen containers from their content; only WAVE may go through,
// so a FLAC or AIFF file named .wav never reaches another parser.
bool HasWaveMagic(int fd)
{
    std::array<char, 12> head {};
    ssize_t got = 0;
    do {
        got = ::pread(fd, head.data(), head.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(head.size()))
        return false;
    const bool riff = std::memcmp(head.data(), "RIFF", 4) == 0
        || std::memcmp(head.data(), "RIFX", 4) == 0 || std::memcmp(head.data(), "RF64", 4) == 0;
    return riff && std::memcmp(head.data() + 8, "WAVE", 4) == 0;
}

} // namespace

void WaveDecoder::Closer::operator()(sf_private_tag* file) const noexcept
{
    sf_close(file);
}

WaveDecoder::WaveDecoder(FilePtr file, int channels, int rate, std::int64_t frames, int format)
    : file_(std::move(file))
    , channels_(channels)
    , rate_(rate)
    , frames_(frames)
    , format_(format)
{ }

WaveDecoder::~WaveDecoder() = default;

WaveDecoder::OpenResult WaveDecoder::Open(int fd)
{
    if (fd < 0)
        return { nullptr, OpenError::NotReadable };
    if (!HasWaveMagic(fd))
        return { nullptr, OpenError::NotWave };
    files::UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy)
        return { nullptr, OpenError::NotReadable };

    SF_INFO info {};
    // libsndfile owns the duplicate from here on: it closes it on sf_close and also when the
    // open fails, so it is released before the call and never closed twice.
    FilePtr file(sf_open_fd(copy.release(), SFM_READ, &info, SF_TRUE));
    if (!file)
        return { nullptr, OpenError::Undecodable };
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64)
        return { nullptr, OpenError::NotWave };
    if (info.channels < kMinChannels || info.channels > kMaxChannels)
        return { nullptr, OpenError::ChannelCount };
    if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate)
        return { nullptr, OpenError::SampleRate };
    if (info.frames < 0)
        return { nullptr, OpenError::Undecodable };
    return { std::unique_ptr<WaveDecoder>(new WaveDecoder(
                 std::move(file), info.channels, info.samplerate, info.frames, info.format)),
        OpenError::None };
}

std::size_t WaveDecoder::readFrames(float* out, std::size_t frames)
{
    const sf_count_t got = sf_readf_float(file_.get(), out, static_cast<sf_count_t>(frames));
    if (got <= 0)
        return 0;
    const auto samples = static_cast<std::size_t>(got) * static_cast<std::size_t>(channels_);
    for (std::size_t i = 0; i < samples; ++i) {
        const float v = out[i];
        out[i] = std::isfinite(v) ? std::fmax(-1.0f, std::fmin(1.0f, v)) : 0.0f;
    }
    return static_cast<std::size_t>(got);
}

} // namespace sonabel::sound
