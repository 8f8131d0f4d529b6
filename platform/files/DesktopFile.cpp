/*
 * Opens a share's file through GIO and reads it at offsets, and gives the server's stamp of an
 * open handle or of a path. ShareFileOf decides whether GIO maps a path to a share at all, and
 * StampFrom builds a stamp from the info either stamp call queries. The BeforeCall given to Open
 * is kept and run before each call on the share: the open, each read, each stamp and the close.
 * PathIn turns a folder descriptor and a name into a path from the kernel's view alone.
 */
#include "platform/files/DesktopFile.h"

#include "platform/files/GioCalls.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sonabel::files {
namespace {

// The attributes both stamp calls ask for, joined by commas into one GIO attribute list.
constexpr const char* kStampAttributes = G_FILE_ATTRIBUTE_UNIX_INODE
    "," G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_TIME_MODIFIED
    "," G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC;

// A file of the share the path names; nothing when GIO is missing or maps the path to no share
// (a native file is one GIO reaches through the kernel, as the caller would).
GFile* ShareFileOf(const GioCalls& gio, const std::string& path)
{
    if (!gio.loaded)
        return nullptr;
    GFile* file = gio.newForPath(path.c_str());
    if (file != nullptr && gio.isNative(file)) {
        gio.unref(file);
        return nullptr;
    }
    return file;
}

DesktopFileStamp StampFrom(const GioCalls& gio, GFileInfo* info)
{
    DesktopFileStamp stamp;
    stamp.inode = gio.uint64Of(info, G_FILE_ATTRIBUTE_UNIX_INODE);
    stamp.size = gio.uint64Of(info, G_FILE_ATTRIBUTE_STANDARD_SIZE);
    // Seconds and microseconds meet as nanoseconds: 12 s and 345 µs give 12'000'345'000.
    stamp.modifiedNs = static_cast<std::int64_t>(gio.uint64Of(info, G_FILE_ATTRIBUTE_TIME_MODIFIED))
            * 1'000'000'000
        + static_cast<std::int64_t>(gio.uint32Of(info, G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC))
            * 1'000;
    return stamp;
}

// The error's details are dropped; callers go by the returned value alone.
void Forget(const GioCalls& gio, GError* error)
{
    if (error != nullptr)
        gio.errorFree(error);
}

} // namespace

struct DesktopFile::Stream {
    explicit Stream(GFileInputStream* opened)
        : stream(opened)
    { }
    ~Stream()
    {
        const GioCalls& gio = TheGio();
        // The close's result is not looked at: no cancellable, no error out.
        gio.streamClose(reinterpret_cast<GInputStream*>(stream), nullptr, nullptr);
        gio.unref(stream);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    GFileInputStream* stream;
};

std::unique_ptr<DesktopFile> DesktopFile::Open(
    const std::string& path, Opened& opened, BeforeCall beforeCall)
{
    const GioCalls& gio = TheGio();
    GFile* file = ShareFileOf(gio, path);
    if (file == nullptr) {
        opened = Opened::NotOnDesktop;
        return nullptr;
    }
    if (beforeCall)
        beforeCall();
    GError* error = nullptr;
    // One open on the server; no stat first: the open itself says whether there is a file.
    GFileInputStream* stream = gio.read(file, nullptr, &error);
    gio.unref(file);
    Forget(gio, error);
    if (stream == nullptr) {
        opened = Opened::Failed;
        return nullptr;
    }
    opened = Opened::Yes;
    return std::unique_ptr<DesktopFile>(
        new DesktopFile(std::make_unique<Stream>(stream), std::move(beforeCall)));
}

DesktopFile::DesktopFile(std::unique_ptr<Stream> stream, BeforeCall beforeCall)
    : stream_(std::move(stream))
    , beforeCall_(std::move(beforeCall))
{ }

DesktopFile::~DesktopFile()
{
    // The close that follows, when stream_ goes, is a call on the share, so it waits here first.
    if (beforeCall_)
        beforeCall_();
}

std::ptrdiff_t DesktopFile::ReadAt(std::uint64_t offset, void* out, std::size_t count)
{
    const GioCalls& gio = TheGio();
    if (beforeCall_)
        beforeCall_();
    GError* error = nullptr;
    // Seeks only when the offset differs from where the last read left the stream, so back-to-back
    // reads (1 MB at 0, then at 1048576) cost no seek; position_ starts at 0, where a new stream
    // stands.
    if (offset != position_) {
        // An offset past G_MAXINT64 cannot be a goffset, so it fails without a call.
        if (offset > static_cast<std::uint64_t>(G_MAXINT64)
            || !gio.seek(reinterpret_cast<GSeekable*>(stream_->stream),
                static_cast<goffset>(offset), G_SEEK_SET, nullptr, &error)) {
            Forget(gio, error);
            return -1;
        }
        position_ = offset;
    }
    const gssize got = gio.streamRead(
        reinterpret_cast<GInputStream*>(stream_->stream), out, count, nullptr, &error);
    Forget(gio, error);
    if (got < 0)
        return -1;
    // A short read advances by what it got; 0 at the end leaves the position as it is.
    position_ += static_cast<std::uint64_t>(got);
    return got;
}

std::optional<DesktopFileStamp> DesktopFile::Stamp()
{
    const GioCalls& gio = TheGio();
    if (beforeCall_)
        beforeCall_();
    GError* error = nullptr;
    // Asked of the open handle, not the path, so it describes the file as opened.
    GFileInfo* info = gio.streamQueryInfo(stream_->stream, kStampAttributes, nullptr, &error);
    Forget(gio, error);
    if (info == nullptr)
        return std::nullopt;
    const DesktopFileStamp stamp = StampFrom(gio, info);
    gio.unref(info);
    return stamp;
}

std::optional<std::optional<DesktopFileStamp>> DesktopStampOf(const std::string& path)
{
    const GioCalls& gio = TheGio();
    GFile* file = ShareFileOf(gio, path);
    if (file == nullptr)
        return std::nullopt;
    GError* error = nullptr;
    GFileInfo* info
        = gio.queryInfo(file, kStampAttributes, G_FILE_QUERY_INFO_NONE, nullptr, &error);
    gio.unref(file);
    Forget(gio, error);
    // Any failure of the query, not only a missing file, comes back as the inner nothing.
    if (info == nullptr)
        return std::optional<DesktopFileStamp>();
    const DesktopFileStamp stamp = StampFrom(gio, info);
    gio.unref(info);
    return std::optional<DesktopFileStamp>(stamp);
}

std::optional<std::string> PathIn(int dirFd, const std::string& name)
{
    // An absolute name is returned as given, whatever dirFd holds.
    if (!name.empty() && name[0] == '/')
        return name;
    if (dirFd == AT_FDCWD) {
        std::array<char, PATH_MAX> cwd {};
        // A current directory longer than the buffer makes getcwd fail, so the path cannot be
        // told.
        if (::getcwd(cwd.data(), cwd.size()) == nullptr)
            return std::nullopt;
        return std::string(cwd.data()) + "/" + name;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
    std::array<char, PATH_MAX> path {};
    const ssize_t length = ::readlink(link, path.data(), path.size());
    // A length that fills the buffer may be cut short, and a link that does not start with '/'
    // names no folder path.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/')
        return std::nullopt;
    std::string joined(path.data(), static_cast<std::size_t>(length));
    // A root of "/" stays as it is, so "a" becomes "/a"; "/srv" gets its slash and gives "/srv/a".
    if (joined.back() != '/')
        joined += '/';
    return joined + name;
}

} // namespace sonabel::files
