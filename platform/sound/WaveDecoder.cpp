#include "platform/sound/WaveDecoder.h"

#include "platform/files/UniqueFd.h"

#include <sndfile.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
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

// The format tag of the first fmt chunk, or nothing when no fmt chunk header is found within
// the first few chunks (libsndfile then decides). RIFX holds its numbers big-endian.
std::optional<unsigned> FormatTag(int fd)
{
    unsigned char head[4] {};
    if (::pread(fd, head, 4, 0) != 4)
        return std::nullopt;
    const bool big = std::memcmp(head, "RIFX", 4) == 0;
    const auto number = [big](const unsigned char* p, int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<std::uint32_t>(p[big ? bytes - 1 - i : i]) << (8 * i);
        return v;
    };
    off_t at = 12;
    for (int chunk = 0; chunk < 64; ++chunk) {
        unsigned char header[10] {};
        if (::pread(fd, header, sizeof header, at) != static_cast<ssize_t>(sizeof header))
            return std::nullopt;
        if (std::memcmp(header, "fmt ", 4) == 0)
            return number(header + 8, 2);
        const std::uint32_t size = number(header + 4, 4);
        at += 8 + static_cast<off_t>(size) + static_cast<off_t>(size & 1);
    }
    return std::nullopt;
}

// libsndfile 1.2.0 reads the MPEG layer III fmt fields through misaligned pointers, undefined
// behaviour that its fuzzing here caught on every such file; the program answers MPEG in WAVE
// with the default tone rather than run it.
constexpr unsigned kMpegLayer3Tag = 0x0055;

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
    if (FormatTag(fd) == kMpegLayer3Tag)
        return { nullptr, OpenError::Undecodable };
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
