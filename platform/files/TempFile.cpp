#include "platform/files/TempFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace sonabel::files {

namespace {

constexpr int kNameAttempts = 100;

// Hidden, so a folder listing never shows it, and never ending in .wav.
std::string RandomTempName(const char* prefix = ".sonabel-copy-")
{
    unsigned char bytes[8] {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Without randomness O_EXCL still keeps names apart; the clock and a counter only make
        // the next try unlikely to meet the same name again.
        static std::atomic<std::uint64_t> counter { 0 };
        const auto now = static_cast<std::uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        const std::uint64_t mixed = (now * 0x9E3779B97F4A7C15ull) ^ ++counter;
        for (unsigned i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(mixed >> (8 * i));
    }
    std::string name = prefix;
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
        name.push_back(kHex[b >> 4]);
        name.push_back(kHex[b & 15]);
    }
    name += ".tmp";
    return name;
}

bool MeansNoTmpfileSupport(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

} // namespace

ReplaceWay ReplaceWayFor(int dirFd)
{
    struct statfs fs { };
    if (::fstatfs(dirFd, &fs) == 0 && fs.f_type == FUSE_SUPER_MAGIC)
        return ReplaceWay::OldAsideFirst;
    return ReplaceWay::Over;
}

TempFile::TempFile(int dirFd, UniqueFd fd, std::string name)
    : dirFd_(dirFd)
    , fd_(std::move(fd))
    , tempName_(std::move(name))
{ }

TempFile::TempFile(TempFile&& other) noexcept
    : dirFd_(other.dirFd_)
    , fd_(std::move(other.fd_))
    , tempName_(std::move(other.tempName_))
{
    other.tempName_.clear();
}

TempFile::~TempFile()
{
    fd_.reset();
    RemoveTempName();
}

TempFile TempFile::Create(int dirFd, int& error)
{
    error = 0;
    UniqueFd fd(::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd)
        return TempFile(dirFd, std::move(fd), {});
    if (!MeansNoTmpfileSupport(errno)) {
        error = errno;
        return TempFile(dirFd, {}, {});
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = RandomTempName();
        UniqueFd named(::openat(
            dirFd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (named)
            return TempFile(dirFd, std::move(named), std::move(name));
        if (errno != EEXIST) {
            error = errno;
            return TempFile(dirFd, {}, {});
        }
    }
    error = EEXIST;
    return TempFile(dirFd, {}, {});
}

int TempFile::LinkUnnamedAs(const std::string& name)
{
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd_.get());
    if (::linkat(AT_FDCWD, procPath, dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return errno;
    // No /proc: linking by the descriptor itself needs CAP_DAC_READ_SEARCH, which root has.
    if (::linkat(fd_.get(), "", dirFd_, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    return errno;
}

int TempFile::GiveUnnamedATempName()
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = RandomTempName();
        const int error = LinkUnnamedAs(name);
        if (error == 0) {
            tempName_ = std::move(name);
            return 0;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

int TempFile::CloseChecked()
{
    const int fd = fd_.release();
    if (::close(fd) != 0 && errno != EINTR)
        return errno;
    return 0;
}

void TempFile::RemoveTempName()
{
    if (!tempName_.empty())
        ::unlinkat(dirFd_, tempName_.c_str(), 0);
    tempName_.clear();
}

int TempFile::CommitNoReplace(const std::string& name)
{
    if (tempName_.empty()) {
        if (const int error = LinkUnnamedAs(name))
            return error;
        if (const int error = CloseChecked()) {
            // The name is ours since the link a moment ago; a file that failed to close
            // must not stand there as if copied.
            ::unlinkat(dirFd_, name.c_str(), 0);
            return error;
        }
        return 0;
    }
    if (const int error = CloseChecked())
        return error;
    if (::renameat2(dirFd_, tempName_.c_str(), dirFd_, name.c_str(), RENAME_NOREPLACE) == 0) {
        tempName_.clear();
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system cannot rename without replacing: a hard link fails on a taken name
    // just as atomically. A plain rename would overwrite, so it is never the last resort.
    if (::linkat(dirFd_, tempName_.c_str(), dirFd_, name.c_str(), 0) != 0)
        return errno;
    RemoveTempName();
    return 0;
}

int TempFile::CommitReplace(const std::string& name, ReplaceWay way)
{
    if (tempName_.empty()) {
        if (const int error = GiveUnnamedATempName())
            return error;
    }
    if (const int error = CloseChecked())
        return error;
    if (way == ReplaceWay::OldAsideFirst)
        return ReplaceWithOldAside(name);
    if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name.c_str()) != 0)
        return errno;
    tempName_.clear();
    return 0;
}

// Renames the file called name to a new hidden name, which it returns in aside.
int TempFile::MoveAside(const std::string& name, std::string& aside) const
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        aside = RandomTempName(".sonabel-old-");
        if (::renameat2(dirFd_, name.c_str(), dirFd_, aside.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        // No RENAME_NOREPLACE here (most FUSE servers): the name is random, so a look first
        // keeps it from landing on a file that has it.
        struct stat st { };
        if (::fstatat(dirFd_, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (errno != ENOENT)
            return errno;
        if (::renameat(dirFd_, name.c_str(), dirFd_, aside.c_str()) == 0)
            return 0;
        return errno;
    }
    return EEXIST;
}

int TempFile::ReplaceWithOldAside(const std::string& name)
{
    // A folder is never replaced by a file, as a rename over it would refuse too.
    struct stat old { };
    if (::fstatat(dirFd_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(old.st_mode))
        return EISDIR;
    std::string aside;
    const int asideError = MoveAside(name, aside);
    if (asideError == ENOENT) {
        // No old file any more: nothing to keep.
        if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name.c_str()) != 0)
            return errno;
        tempName_.clear();
        return 0;
    }
    if (asideError != 0)
        return asideError;
    if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name.c_str()) != 0) {
        const int error = errno;
        // The old file takes its name back; should even that fail, it is still whole under
        // the hidden name, never lost.
        ::renameat(dirFd_, aside.c_str(), dirFd_, name.c_str());
        return error;
    }
    tempName_.clear();
    // The new file has the name; an old one that cannot be removed is left hidden rather
    // than failing a copy that is done.
    ::unlinkat(dirFd_, aside.c_str(), 0);
    return 0;
}

} // namespace sonabel::files
