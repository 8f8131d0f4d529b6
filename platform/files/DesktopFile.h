#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sonabel::files {

// What tells one version of a file on a share from another, as the server holds it.
struct DesktopFileStamp {
    std::uint64_t inode = 0; // the server's, 0 where it gives none
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    friend bool operator==(const DesktopFileStamp&, const DesktopFileStamp&) = default;
};

// A file on a share read through the desktop's own file layer (GIO), which asks the server
// for one open and then one read per call. gvfs's FUSE bridge turns the same open, stat and
// read into about a dozen exchanges with the server, one at a time, and answers a stat of a
// name it holds open from the handle it holds: a file replaced or deleted on the server still
// looks as it was when it was opened.
//
// GIO is loaded on the first call, never at the program's start; only callers that know the
// file lies on gvfs's FUSE volume call. Every call blocks on the share: call them on a storage
// worker.
//
// Threading: one object is used by one thread at a time; different objects and the free
// functions may be used from any thread at once.
class DesktopFile {
public:
    enum class Opened {
        Yes,
        // GIO cannot reach the path (no gvfs, GIO_USE_VFS=local, not a share's path): the
        // caller opens it through the kernel.
        NotOnDesktop,
        // The share says it cannot be read as a file (gone, a folder, no permission).
        Failed,
    };
    // Waited for before each call on the share.
    using BeforeCall = std::function<void()>;

    // `path` is the file's path in gvfs's FUSE folder.
    static std::unique_ptr<DesktopFile> Open(
        const std::string& path, Opened& opened, BeforeCall beforeCall = {});
    ~DesktopFile(); // closes the file on the share: one more exchange
    DesktopFile(const DesktopFile&) = delete;
    DesktopFile& operator=(const DesktopFile&) = delete;

    // Reads up to `count` bytes at `offset`; 0 at the end, -1 on an error.
    std::ptrdiff_t ReadAt(std::uint64_t offset, void* out, std::size_t count);
    // The opened file's stamp, as the server gives it for the handle: nothing on an error.
    [[nodiscard]] std::optional<DesktopFileStamp> Stamp();

private:
    struct Stream;
    explicit DesktopFile(std::unique_ptr<Stream> stream, BeforeCall beforeCall);
    std::unique_ptr<Stream> stream_;
    BeforeCall beforeCall_;
    std::uint64_t position_ = 0;
};

// The stamp of the file at `path` (in gvfs's FUSE folder) as the server holds it now. Outer
// nothing: GIO cannot reach the path; inner nothing: the server has no such file.
[[nodiscard]] std::optional<std::optional<DesktopFileStamp>> DesktopStampOf(
    const std::string& path);

// The path of the folder held by `dirFd` as the kernel knows it now, joined with `name`;
// nothing when it cannot be told. Never touches the folder's volume.
[[nodiscard]] std::optional<std::string> PathIn(int dirFd, const std::string& name);

} // namespace sonabel::files
