#include "platform/files/TempFile.h"

#include "platform/files/ReplaceLeftovers.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace sonabel::files {

namespace {

constexpr int kNameAttempts = 100;

// The hex digits that tell one copy's names from another's (see ReplaceLeftovers).
std::string RandomHex()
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
    std::string hex;
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
    }
    return hex;
}

// Locks a temporary that has just taken `name`, and checks the name is still it: a look at the
// folder from elsewhere may have found it unlocked in between and removed it as a gone copy's.
bool LockAsOurs(int dirFd, int fd, const std::string& name)
{
    // A file system without flock (ENOLCK) leaves the name unmarked; a look at the folder
    // then finds no lock to take either, and leaves the file alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return false;
    struct stat held { };
    struct stat named { };
    return ::fstat(fd, &held) == 0
        && ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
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

TempFile::TempFile(int dirFd, UniqueFd fd, std::string hex)
    : dirFd_(dirFd)
    , fd_(std::move(fd))
    , hex_(std::move(hex))
{
    if (!hex_.empty())
        tempName_ = CopyTempName(hex_);
}

TempFile::TempFile(TempFile&& other) noexcept
    : dirFd_(other.dirFd_)
    , fd_(std::move(other.fd_))
    , lock_(std::move(other.lock_))
    , hex_(std::move(other.hex_))
    , tempName_(std::move(other.tempName_))
{
    other.tempName_.clear();
}

TempFile::~TempFile()
{
    // Unlocked first: a FUSE server keeps a file removed while open under a hidden name of
    // its own until the last close.
    fd_.reset();
    lock_.reset();
    RemoveTempName();
}

int TempFile::HoldLock()
{
    // A second descriptor of the same open file: the lock stays while the one written through
    // is closed (its close still reports the write-back errors).
    lock_ = UniqueFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    return lock_ ? 0 : errno;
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
        std::string hex = RandomHex();
        const std::string name = CopyTempName(hex);
        UniqueFd named(::openat(
            dirFd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!named && errno != EEXIST) {
            error = errno;
            return TempFile(dirFd, {}, {});
        }
        if (!named)
            continue;
        if (!LockAsOurs(dirFd, named.get(), name)) {
            // Taken from under us: the name is left to whoever took it.
            continue;
        }
        TempFile temp(dirFd, std::move(named), std::move(hex));
        if ((error = temp.HoldLock()) != 0)
            return TempFile(dirFd, {}, {});
        ReachReplaceStep(ReplaceStep::TempNamed);
        return temp;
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
    // Locked before it has a name, so no look at the folder ever finds it unlocked. No one
    // else can hold a lock on a file without a name; a file system without flock leaves it
    // unmarked (see LockAsOurs).
    static_cast<void>(::flock(fd_.get(), LOCK_EX | LOCK_NB));
    if (const int error = HoldLock())
        return error;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string hex = RandomHex();
        std::string name = CopyTempName(hex);
        const int error = LinkUnnamedAs(name);
        if (error == 0) {
            hex_ = std::move(hex);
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
    if (way == ReplaceWay::OldAsideFirst)
        return ReplaceWithOldAside(name);
    if (const int error = CloseChecked())
        return error;
    if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name.c_str()) != 0)
        return errno;
    tempName_.clear();
    return 0;
}

// Each step leaves a state that a look at the folder can put right should the program die
// there (ReplaceLeftovers): the old file is always whole, under its name or in the aside
// folder under that same name, and the temporary stays locked until the replace is over.
int TempFile::ReplaceWithOldAside(const std::string& name)
{
    ReachReplaceStep(ReplaceStep::TempSynced);
    // A folder is never replaced by a file, as a rename over it would refuse too.
    struct stat old { };
    if (::fstatat(dirFd_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(old.st_mode)) {
        static_cast<void>(CloseChecked());
        return EISDIR;
    }
    struct stat mine { };
    if (::fstat(fd_.get(), &mine) != 0) {
        const int error = errno;
        static_cast<void>(CloseChecked());
        return error;
    }
    const std::string asideName = OldAsideFolderName(hex_, mine.st_size);
    if (::mkdirat(dirFd_, asideName.c_str(), 0700) != 0) {
        const int error = errno;
        static_cast<void>(CloseChecked());
        return error;
    }
    ReachReplaceStep(ReplaceStep::AsideMade);
    // O_PATH: the renames need only the folder's descriptor, and opening it for reading
    // would cost a FUSE server another exchange.
    const UniqueFd aside(
        ::openat(dirFd_, asideName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const int openError = aside ? 0 : errno;
    if (const int error = openError != 0 ? openError : CloseChecked()) {
        ::unlinkat(dirFd_, asideName.c_str(), AT_REMOVEDIR);
        return error;
    }
    ReachReplaceStep(ReplaceStep::TempClosed);

    const int asideError = MoveNoReplace(dirFd_, aside.get(), name);
    if (asideError == ENOENT) {
        // No old file any more: nothing to keep.
        ::unlinkat(dirFd_, asideName.c_str(), AT_REMOVEDIR);
        if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name.c_str()) != 0)
            return errno;
        tempName_.clear();
        return 0;
    }
    if (asideError != 0) {
        ::unlinkat(dirFd_, asideName.c_str(), AT_REMOVEDIR);
        return asideError;
    }
    ReachReplaceStep(ReplaceStep::OldAside);
    if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name.c_str()) != 0) {
        const int error = errno;
        // The old file takes its name back; should even that fail, it is still whole in the
        // aside folder, where the next look at this folder finds it.
        if (::renameat(aside.get(), name.c_str(), dirFd_, name.c_str()) == 0)
            ::unlinkat(dirFd_, asideName.c_str(), AT_REMOVEDIR);
        return error;
    }
    tempName_.clear();
    ReachReplaceStep(ReplaceStep::NewNamed);
    // The new file has the name; an old one that cannot be removed is left aside rather than
    // failing a copy that is done.
    if (::unlinkat(aside.get(), name.c_str(), 0) == 0) {
        ReachReplaceStep(ReplaceStep::OldRemoved);
        ::unlinkat(dirFd_, asideName.c_str(), AT_REMOVEDIR);
        ReachReplaceStep(ReplaceStep::AsideRemoved);
    }
    return 0;
}

// Renames `name` from one folder into another under the same name, never over a file there.
int TempFile::MoveNoReplace(int fromFd, int toFd, const std::string& name)
{
    if (::renameat2(fromFd, name.c_str(), toFd, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // No RENAME_NOREPLACE here (most FUSE servers): the folder is new and ours, so a look
    // first is enough to keep the rename from landing on a file.
    struct stat st { };
    if (::fstatat(toFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    if (::renameat(fromFd, name.c_str(), toFd, name.c_str()) != 0)
        return errno;
    return 0;
}

} // namespace sonabel::files
