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
    std::unique_ptr<FileBlocks> blocks(new FileBlocks(std::move(fd), FileStamp::Of(info)));
    blocks->timed(since);
    return blocks;
}

FileBlocks::FileBlocks(files::UniqueFd fd, const FileStamp& stamp)
    : fd_(std::move(fd))
    , stamp_(stamp)
{ }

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
        const auto since = std::chrono::steady_clock::now();
        const ssize_t n
            = ::pread(fd_.get(), block_.data() + got, want - got, static_cast<off_t>(start + got));
        if (n < 0 && errno == EINTR)
            continue;
        timed(since);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    block_.resize(got);
    blockStart_ = start;
    return got > static_cast<std::size_t>(offset - start);
}

} // namespace sonabel::sound
