/*
 * Opens a WAVE file by first sniffing its header and its fmt chunk through FileBlocks, then lets
 * libsndfile parse it through virtual I/O callbacks that read from those same blocks. Open refuses
 * content that is not WAVE, the MPEG layer III tag, and any channel count, rate or frame count
 * outside the limits, and reports each case as an error value. Once the file is open, readFrames
 * pulls float frames from libsndfile and scrubs every sample. The VirtualFile owns the blocks and
 * tracks the position that libsndfile moves with Seek, Read and Tell.
 */
#include "platform/sound/WaveDecoder.h"

#include "platform/files/UniqueFd.h"
#include "platform/sound/FileBlocks.h"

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
bool HasWaveMagic(FileBlocks& file)
{
    std::array<char, 12> head {};
    // A file shorter than twelve bytes cannot hold the RIFF header, so it is refused.
    if (file.ReadAt(0, head.data(), head.size()) != head.size())
        return false;
    const bool riff = std::memcmp(head.data(), "RIFF", 4) == 0
        || std::memcmp(head.data(), "RIFX", 4) == 0 || std::memcmp(head.data(), "RF64", 4) == 0;
    return riff && std::memcmp(head.data() + 8, "WAVE", 4) == 0;
}

// The format tag of the first fmt chunk, or nothing when no fmt chunk header is found within
// the first few chunks (libsndfile then decides). RIFX holds its numbers big-endian.
std::optional<unsigned> FormatTag(FileBlocks& file)
{
    unsigned char head[4] {};
    if (file.ReadAt(0, head, 4) != 4)
        return std::nullopt;
    const bool big = std::memcmp(head, "RIFX", 4) == 0;
    const auto number = [big](const unsigned char* p, int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<std::uint32_t>(p[big ? bytes - 1 - i : i]) << (8 * i);
        return v;
    };
    // Chunks start after the 12-byte RIFF header. Each chunk has a 4-byte id and a 4-byte size,
    // and an fmt body begins with its 2-byte tag, hence the 10 bytes read.
    std::uint64_t at = 12;
    // At most 64 chunks are walked, which bounds the scan on a file full of small chunks.
    for (int chunk = 0; chunk < 64; ++chunk) {
        unsigned char header[10] {};
        if (file.ReadAt(at, header, sizeof header) != sizeof header)
            return std::nullopt;
        if (std::memcmp(header, "fmt ", 4) == 0)
            return number(header + 8, 2);
        const std::uint32_t size = number(header + 4, 4);
        // Chunks are padded to an even length, so a 7-byte chunk at 12 moves the scan to 12 + 8 +
        // 7 + 1 = 28. The 64-bit sum cannot wrap.
        at += 8 + std::uint64_t { size } + (size & 1u);
    }
    return std::nullopt;
}

// libsndfile 1.2.0 reads the MPEG layer III fmt fields through misaligned pointers, undefined
// behaviour that its fuzzing here caught on every such file; the program answers MPEG in WAVE
// with the default tone rather than run it.
constexpr unsigned kMpegLayer3Tag = 0x0055;

} // namespace

// libsndfile's view of the file: every read it makes is served from FileBlocks' large blocks.
struct WaveDecoder::VirtualFile {
    explicit VirtualFile(std::unique_ptr<FileBlocks> blocks)
        : file(std::move(blocks))
    { }

    static sf_count_t Length(void* self)
    {
        return static_cast<sf_count_t>(static_cast<VirtualFile*>(self)->file->Size());
    }
    static sf_count_t Seek(sf_count_t offset, int whence, void* self)
    {
        auto& io = *static_cast<VirtualFile*>(self);
        const auto size = static_cast<sf_count_t>(io.file->Size());
        sf_count_t to = offset;
        // SEEK_SET keeps the offset as given. Only negative targets fail; positions beyond the end
        // are accepted.
        if (whence == SEEK_CUR)
            to += io.position;
        else if (whence == SEEK_END)
            to += size;
        if (to < 0)
            return -1;
        io.position = to;
        return to;
    }
    static sf_count_t Read(void* out, sf_count_t count, void* self)
    {
        auto& io = *static_cast<VirtualFile*>(self);
        if (count <= 0)
            return 0;
        const std::size_t got = io.file->ReadAt(
            static_cast<std::uint64_t>(io.position), out, static_cast<std::size_t>(count));
        // Advances by what actually came back, so after a short read near the end Tell still
        // reports the true position.
        io.position += static_cast<sf_count_t>(got);
        return static_cast<sf_count_t>(got);
    }
    static sf_count_t Write(const void* /*data*/, sf_count_t /*count*/, void* /*self*/)
    {
        // Reports zero bytes written, since the file is opened only for reading.
        return 0;
    }
    static sf_count_t Tell(void* self) { return static_cast<VirtualFile*>(self)->position; }

    std::unique_ptr<FileBlocks> file;
    sf_count_t position = 0;
};

void WaveDecoder::Closer::operator()(sf_private_tag* file) const noexcept
{
    sf_close(file);
}

WaveDecoder::WaveDecoder(std::unique_ptr<VirtualFile> io, FilePtr file, int channels, int rate,
    std::int64_t frames, int format)
    : io_(std::move(io))
    , file_(std::move(file))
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
    // The duplicate belongs to UniqueFd and then to the blocks, so the caller's descriptor is left
    // untouched.
    files::UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    std::unique_ptr<FileBlocks> blocks = FileBlocks::Open(std::move(copy));
    if (!blocks)
        return { nullptr, OpenError::NotReadable };
    return Open(std::move(blocks));
}

WaveDecoder::OpenResult WaveDecoder::Open(std::unique_ptr<FileBlocks> blocks)
{
    if (!blocks)
        return { nullptr, OpenError::NotReadable };
    if (!HasWaveMagic(*blocks))
        return { nullptr, OpenError::NotWave };
    // An absent tag compares unequal, so a file whose fmt chunk is not found goes on to
    // libsndfile.
    if (FormatTag(*blocks) == kMpegLayer3Tag)
        return { nullptr, OpenError::Undecodable };

    auto io = std::make_unique<VirtualFile>(std::move(blocks));
    // One static table serves every file; each open passes its own VirtualFile as the user
    // pointer.
    static SF_VIRTUAL_IO calls { &VirtualFile::Length, &VirtualFile::Seek, &VirtualFile::Read,
        &VirtualFile::Write, &VirtualFile::Tell };
    SF_INFO info {};
    FilePtr file(sf_open_virtual(&calls, SFM_READ, &info, io.get()));
    if (!file)
        return { nullptr, OpenError::Undecodable };
    const int major = info.format & SF_FORMAT_TYPEMASK;
    // The major type is checked again, this time from libsndfile's own verdict; anything other
    // than WAV, WAVEX or RF64 is reported as NotWave.
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64)
        return { nullptr, OpenError::NotWave };
    if (info.channels < kMinChannels || info.channels > kMaxChannels)
        return { nullptr, OpenError::ChannelCount };
    if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate)
        return { nullptr, OpenError::SampleRate };
    if (info.frames < 0)
        return { nullptr, OpenError::Undecodable };
    // The constructor is private, hence the plain new rather than make_unique.
    return { std::unique_ptr<WaveDecoder>(new WaveDecoder(std::move(io), std::move(file),
                 info.channels, info.samplerate, info.frames, info.format)),
        OpenError::None };
}

const FileBlocks& WaveDecoder::file() const noexcept
{
    return *io_->file;
}

std::size_t WaveDecoder::readFrames(float* out, std::size_t frames)
{
    const sf_count_t got = sf_readf_float(file_.get(), out, static_cast<sf_count_t>(frames));
    // Both errors and the end of the file yield 0.
    if (got <= 0)
        return 0;
    // The output is interleaved, so the sample count is frames times channels.
    const auto samples = static_cast<std::size_t>(got) * static_cast<std::size_t>(channels_);
    for (std::size_t i = 0; i < samples; ++i) {
        const float v = out[i];
        // NaN and infinities become silence, and finite values are clamped: 1.7 becomes 1.0 and -3
        // becomes -1.0.
        out[i] = std::isfinite(v) ? std::fmax(-1.0f, std::fmin(1.0f, v)) : 0.0f;
    }
    return static_cast<std::size_t>(got);
}

} // namespace sonabel::sound
