#pragma once

#include "platform/files/DesktopFile.h"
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
    // A share's file as the desktop's file layer gives it: the server's inode, no device.
    [[nodiscard]] static FileStamp Of(const files::DesktopFileStamp& stamp) noexcept;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of `name` in the folder `dirFd` as it stands now; nothing when it is gone.
[[nodiscard]] std::optional<FileStamp> StampAt(int dirFd, const char* name) noexcept;

// A file read in large blocks, the whole of it when it is small: on a volume where every call
// costs a round trip, the decoder's many small reads would each pay one, and a sound would run
// dry while they crawl in. Reads are positional and keep one block in memory.
//
// The bytes come through a descriptor, or through the desktop's file layer for a file on a
// share (files::DesktopFile), where one read is one exchange with the server.
//
// Threading: one thread at a time (the storage worker that decodes the file).
class FileBlocks {
public:
    // Files up to this size are read whole by their first read.
    static constexpr std::size_t kWholeFileBytes = 512u << 10;
    static constexpr std::size_t kBlockBytes = 256u << 10;

    // Takes the descriptor; nothing when it cannot be examined.
    static std::unique_ptr<FileBlocks> Open(files::UniqueFd fd);
    // Takes the share's file and reads its first block at once: a file up to kWholeFileBytes
    // whole, which tells its size without asking; a larger one's size is asked of the server.
    // Nothing when neither can be had.
    static std::unique_ptr<FileBlocks> Open(std::unique_ptr<files::DesktopFile> file);

    // Copies up to `count` bytes from `offset`; fewer at the end of the file or on a read
    // error (then the rest reads as the end).
    std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t count);

    [[nodiscard]] std::uint64_t Size() const noexcept { return size_; }
    // The file as it was opened. Through a descriptor it is known from the open; through the
    // desktop's file layer it is asked of the server (one exchange) the first time, and
    // nothing when it cannot be had.
    [[nodiscard]] std::optional<FileStamp> Stamp();
    [[nodiscard]] bool ThroughDesktop() const noexcept { return desktop_ != nullptr; }
    // Memory held for the block.
    [[nodiscard]] std::size_t HeldBytes() const noexcept { return block_.capacity(); }
    // The quickest and the slowest call made on the file so far, open and examine included:
    // what this volume costs a read.
    [[nodiscard]] std::chrono::nanoseconds QuickestCall() const noexcept { return quickest_; }
    [[nodiscard]] std::chrono::nanoseconds SlowestCall() const noexcept { return slowest_; }

private:
    FileBlocks(files::UniqueFd fd, std::unique_ptr<files::DesktopFile> desktop,
        std::optional<FileStamp> stamp, std::uint64_t size);
    bool load(std::uint64_t offset);
    // One call on the volume: up to `count` bytes at `offset`, 0 at the end, -1 on an error.
    std::ptrdiff_t readSome(std::uint64_t offset, unsigned char* out, std::size_t count);
    void timed(std::chrono::steady_clock::time_point since) noexcept;

    files::UniqueFd fd_;
    std::unique_ptr<files::DesktopFile> desktop_;
    std::optional<FileStamp> stamp_;
    std::uint64_t size_ = 0;
    std::vector<unsigned char> block_;
    std::uint64_t blockStart_ = 0;
    std::chrono::nanoseconds quickest_ = std::chrono::nanoseconds::max();
    std::chrono::nanoseconds slowest_ { 0 };
};

} // namespace sonabel::sound
