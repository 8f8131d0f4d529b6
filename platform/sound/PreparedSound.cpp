#include "platform/sound/PreparedSound.h"

#include "platform/files/OpenForReading.h"
#include "platform/sound/PrefetchSource.h"
#include "platform/sound/WaveDecoder.h"

#include <algorithm>
#include <chrono>

namespace sonabel::sound {
namespace {

using namespace std::chrono_literals;

// A volume whose quickest call takes longer than this is treated as slow (a network share, a
// disk waking up): a page-cached local call takes microseconds.
constexpr auto kFastCall = 5ms;
constexpr std::size_t kQuickStartFrames = 8192;
constexpr double kReadAheadSeconds = 0.5;
// A sound on a slow volume starts with at least this much decoded, and with twice the slowest
// call seen, so the next large read comes back before the device has played what is there.
constexpr double kSlowStartSeconds = 0.5;
constexpr std::size_t kDecodeFrames = 4096;

std::size_t PrimeFrames(const WaveDecoder& decoder, PrimeFor purpose, bool fast)
{
    const auto channels = static_cast<std::size_t>(decoder.channels());
    const double rate = decoder.sampleRate();
    const double slowest = std::chrono::duration<double>(decoder.file().SlowestCall()).count();
    double frames = kQuickStartFrames;
    if (purpose == PrimeFor::ReadAhead)
        frames = std::max(kReadAheadSeconds, fast ? 0.0 : 2 * slowest) * rate;
    else if (!fast)
        frames = std::max(kSlowStartSeconds, 2 * slowest) * rate;
    const std::size_t cap = std::max<std::size_t>(kPrimeBytes / (sizeof(float) * channels), 1);
    return std::clamp<std::size_t>(static_cast<std::size_t>(frames), 1, cap);
}

} // namespace

PreparedSound::PreparedSound() = default;
PreparedSound::~PreparedSound() = default;
PreparedSound::PreparedSound(PreparedSound&&) noexcept = default;
PreparedSound& PreparedSound::operator=(PreparedSound&&) noexcept = default;

std::size_t PreparedSound::HeldBytes() const
{
    std::size_t bytes = head ? head->capacity() : 0;
    if (buffer)
        bytes += buffer->BufferedFrames() * sizeof(float)
            * static_cast<std::size_t>(decoder ? decoder->channels() : 1);
    if (decoder)
        bytes += decoder->file().HeldBytes();
    return bytes;
}

std::unique_ptr<FrameSource> PreparedSound::MakeSource() const
{
    if (!decoder)
        return nullptr;
    return std::make_unique<PrefetchSource>(buffer, decoder->channels(), decoder->sampleRate());
}

namespace {

// Through the desktop's file layer, one open and one read give the header and, for a short
// sound, all of it. Nothing when that layer does not reach the file: the kernel's way is taken.
std::optional<std::unique_ptr<FileBlocks>> OpenOnDesktop(
    int dirFd, const std::string& name, const FileRoute& route)
{
    if (name.empty())
        return std::unique_ptr<FileBlocks>();
    const std::optional<std::string> path = files::PathIn(dirFd, name);
    if (!path)
        return std::nullopt;
    files::DesktopFile::Opened opened = files::DesktopFile::Opened::NotOnDesktop;
    std::unique_ptr<files::DesktopFile> file
        = files::DesktopFile::Open(*path, opened, route.beforeCall);
    if (opened == files::DesktopFile::Opened::NotOnDesktop)
        return std::nullopt;
    return FileBlocks::Open(std::move(file));
}

} // namespace

PreparedSound PrepareSound(
    int dirFd, const std::string& name, PrimeFor purpose, const FileRoute& route)
{
    PreparedSound sound;
    const auto since = std::chrono::steady_clock::now();
    std::optional<std::unique_ptr<FileBlocks>> onDesktop
        = route.desktop ? OpenOnDesktop(dirFd, name, route) : std::nullopt;
    std::unique_ptr<FileBlocks> blocks;
    std::chrono::nanoseconds opening {};
    if (onDesktop) {
        sound.throughDesktop = true;
        blocks = std::move(*onDesktop);
        opening = std::chrono::steady_clock::now() - since;
    } else {
        files::UniqueFd fd = files::OpenForReadingAt(dirFd, name);
        opening = std::chrono::steady_clock::now() - since;
        blocks = FileBlocks::Open(std::move(fd));
    }
    if (!blocks)
        return sound;
    std::vector<unsigned char> head(kHeadBytes);
    head.resize(blocks->ReadAt(0, head.data(), head.size()));
    sound.head = std::move(head);
    // A sound asked for now is never compared with a later version of its file: asking a
    // share for its stamp would only delay it.
    if (purpose == PrimeFor::ReadAhead || !sound.throughDesktop)
        sound.stamp = blocks->Stamp();
    sound.fastVolume
        = std::min<std::chrono::nanoseconds>(opening, blocks->QuickestCall()) < kFastCall;

    WaveDecoder::OpenResult opened = WaveDecoder::Open(std::move(blocks));
    if (!opened.decoder)
        return sound;
    WaveDecoder& decoder = *opened.decoder;
    const auto channels = static_cast<std::size_t>(decoder.channels());
    auto buffer = std::make_shared<PrefetchBuffer>(
        decoder.channels(), kPrefetchBytes / (sizeof(float) * channels));
    const std::size_t wanted = PrimeFrames(decoder, purpose, sound.fastVolume);
    std::vector<float> block(std::min(wanted, kDecodeFrames) * channels);
    std::size_t primed = 0;
    bool more = true;
    while (more && primed < wanted) {
        const std::size_t ask = std::min(wanted - primed, kDecodeFrames);
        const std::size_t got = decoder.readFrames(block.data(), ask);
        buffer->Append(block.data(), got);
        primed += got;
        more = got == ask;
    }
    if (!more)
        buffer->Finish();
    sound.decodedWhole = !more;
    sound.buffer = std::move(buffer);
    sound.decoder = std::move(opened.decoder);
    return sound;
}

bool StillTheSame(int dirFd, const std::string& name, const PreparedSound& sound)
{
    if (sound.throughDesktop) {
        if (const std::optional<std::string> path = files::PathIn(dirFd, name)) {
            if (const auto now = files::DesktopStampOf(*path)) {
                const std::optional<FileStamp> stamp
                    = *now ? std::optional<FileStamp>(FileStamp::Of(**now)) : std::nullopt;
                return stamp == sound.stamp;
            }
        }
    }
    return StampAt(dirFd, name.c_str()) == sound.stamp;
}

} // namespace sonabel::sound
