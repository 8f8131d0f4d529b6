#include "platform/sound/FileBlocks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sonabel::sound {

FileStamp FileStamp::Of(const struct stat& info) noexcept
{
    return FileStamp { info.st_dev, info.st_ino, info.st_size,
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec };
}

FileStamp FileStamp::Of(const files::DesktopFileStamp& stamp) noexcept
{
    return FileStamp { 0, static_cast<ino_t>(stamp.inode), static_cast<off_t>(stamp.size),
        stamp.modifiedNs };
}

std::optional<FileStamp> StampAt(int dirFd, const char* name) noexcept
{
    struct stat info { };
    if (::fstatat(dirFd, name, &info, 0) != 0)
        return std::nullopt;
    return FileStamp::Of(info);
}

std::unique_ptr<FileBlocks> FileBlocks::Open(files::UniqueFd fd)
{
    if (!fd)
        return nullptr;
    const auto since = std::chrono::steady_clock::now();
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0 || info.st_size < 0)
        return nullptr;
    std::unique_ptr<FileBlocks> blocks(new FileBlocks(
        std::move(fd), nullptr, FileStamp::Of(info), static_cast<std::uint64_t>(info.st_size)));
    blocks->timed(since);
    return blocks;
}

namespace {

// Whether `bytes` are a whole RIFF file by its own count. A read of a share that comes back
// short may or may not have reached the end, and asking once more to find out costs another
// exchange with the server; a RIFF file says how long it is, and what would follow its
// count is no part of its sound.
bool WholeRiff(const unsigned char* bytes, std::size_t count)
{
    if (count < 8)
        return false;
    const bool little = std::memcmp(bytes, "RIFF", 4) == 0;
    if (!little && std::memcmp(bytes, "RIFX", 4) != 0)
        return false;
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= std::uint64_t { bytes[4 + (little ? i : 3 - i)] } << (8 * i);
    return size + 8 == count;
}

} // namespace

std::unique_ptr<FileBlocks> FileBlocks::Open(std::unique_ptr<files::DesktopFile> file)
{
    if (!file)
        return nullptr;
    // Sized as a file that fills the first block, until the block says otherwise.
    std::unique_ptr<FileBlocks> blocks(
        new FileBlocks(files::UniqueFd(), std::move(file), std::nullopt, kWholeFileBytes + 1));
    blocks->block_.resize(kWholeFileBytes);
    std::size_t got = 0;
    while (got < kWholeFileBytes) {
        const std::ptrdiff_t n
            = blocks->readSome(got, blocks->block_.data() + got, kWholeFileBytes - got);
        if (n < 0)
            return nullptr;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
        if (WholeRiff(blocks->block_.data(), got))
            break;
    }
    blocks->block_.resize(got);
    // A sound read ahead holds its block as long as it is held: no more than its file.
    blocks->block_.shrink_to_fit();
    if (got < kWholeFileBytes) {
        blocks->size_ = got;
        return blocks;
    }
    const std::optional<FileStamp> stamp = blocks->Stamp();
    if (!stamp || stamp->size < 0)
        return nullptr;
    blocks->size_ = static_cast<std::uint64_t>(stamp->size);
    return blocks;
}

FileBlocks::FileBlocks(files::UniqueFd fd, std::unique_ptr<files::DesktopFile> desktop,
    std::optional<FileStamp> stamp, std::uint64_t size)
    : fd_(std::move(fd))
    , desktop_(std::move(desktop))
    , stamp_(stamp)
    , size_(size)
{ }

std::optional<FileStamp> FileBlocks::Stamp()
{
    if (!stamp_ && desktop_) {
        const auto since = std::chrono::steady_clock::now();
        if (const std::optional<files::DesktopFileStamp> asked = desktop_->Stamp())
            stamp_ = FileStamp::Of(*asked);
        timed(since);
    }
    return stamp_;
}

std::ptrdiff_t FileBlocks::readSome(std::uint64_t offset, unsigned char* out, std::size_t count)
{
    for (;;) {
        const auto since = std::chrono::steady_clock::now();
        const std::ptrdiff_t n = desktop_
            ? desktop_->ReadAt(offset, out, count)
            : ::pread(fd_.get(), out, count, static_cast<off_t>(offset));
        if (n < 0 && !desktop_ && errno == EINTR)
            continue;
        timed(since);
        return n;
    }
}

void FileBlocks::timed(std::chrono::steady_clock::time_point since) noexcept
{
    const auto took = std::chrono::steady_clock::now() - since;
    quickest_ = std::min(quickest_, std::chrono::duration_cast<std::chrono::nanoseconds>(took));
    slowest_ = std::max(slowest_, std::chrono::duration_cast<std::chrono::nanoseconds>(took));
}

std::size_t FileBlocks::ReadAt(std::uint64_t offset, void* out, std::size_t count)
{
    auto* to = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < count && offset + done < Size()) {
        const std::uint64_t at = offset + done;
        if (at < blockStart_ || at >= blockStart_ + block_.size()) {
            if (!load(at))
                break;
        }
        const std::size_t from = static_cast<std::size_t>(at - blockStart_);
        const std::size_t run = std::min(count - done, block_.size() - from);
        std::memcpy(to + done, block_.data() + from, run);
        done += run;
    }
    return done;
}

// One large read, from the start of the page that holds `offset`; a file that fits is read
// whole, so a short sound costs the volume a single read.
bool FileBlocks::load(std::uint64_t offset)
{
    const std::uint64_t start = Size() <= kWholeFileBytes ? 0 : offset & ~std::uint64_t { 4095 };
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
        Size() <= kWholeFileBytes ? kWholeFileBytes : kBlockBytes, Size() - start));
    block_.resize(want);
    std::size_t got = 0;
    while (got < want) {
        const std::ptrdiff_t n = readSome(start + got, block_.data() + got, want - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    block_.resize(got);
    blockStart_ = start;
    return got > static_cast<std::size_t>(offset - start);
}

} // namespace sonabel::sound
