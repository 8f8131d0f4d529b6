#pragma once

#include "platform/files/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace sonabel::sound {

// What tells one version of a file from another without reading it: a file replaced under the
// same name, or rewritten, differs in one of these.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;

    [[nodiscard]] static FileStamp Of(const struct stat& info) noexcept;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of `name` in the folder `dirFd` as it stands now; nothing when it is gone.
[[nodiscard]] std::optional<FileStamp> StampAt(int dirFd, const char* name) noexcept;

// A file read in large blocks, the whole of it when it is small: on a volume where every call
// costs a round trip, the decoder's many small reads would each pay one, and a sound would run
// dry while they crawl in. Reads are positional and keep one block in memory.
//
// Threading: one thread at a time (the storage worker that decodes the file).
class FileBlocks {
public:
    // Files up to this size are read whole by their first read.
    static constexpr std::size_t kWholeFileBytes = 512u << 10;
    static constexpr std::size_t kBlockBytes = 256u << 10;

    // Takes the descriptor; nothing when it cannot be examined.
    static std::unique_ptr<FileBlocks> Open(files::UniqueFd fd);

    // Copies up to `count` bytes from `offset`; fewer at the end of the file or on a read
    // error (then the rest reads as the end).
    std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t count);

    [[nodiscard]] std::uint64_t Size() const noexcept
    {
        return static_cast<std::uint64_t>(stamp_.size);
    }
    [[nodiscard]] const FileStamp& Stamp() const noexcept { return stamp_; }
    // Memory held for the block.
    [[nodiscard]] std::size_t HeldBytes() const noexcept { return block_.capacity(); }
    // The quickest and the slowest call made on the file so far, open and examine included:
    // what this volume costs a read.
    [[nodiscard]] std::chrono::nanoseconds QuickestCall() const noexcept { return quickest_; }
    [[nodiscard]] std::chrono::nanoseconds SlowestCall() const noexcept { return slowest_; }

private:
    FileBlocks(files::UniqueFd fd, const FileStamp& stamp);
    bool load(std::uint64_t offset);
    void timed(std::chrono::steady_clock::time_point since) noexcept;

    files::UniqueFd fd_;
    FileStamp stamp_;
    std::vector<unsigned char> block_;
    std::uint64_t blockStart_ = 0;
    std::chrono::nanoseconds quickest_ = std::chrono::nanoseconds::max();
    std::chrono::nanoseconds slowest_ { 0 };
};

} // namespace sonabel::sound
