#include "platform/files/ReplaceLeftovers.h"

#include "platform/files/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sonabel::files {

namespace {

constexpr std::string_view kPrefix = ".sonabel-copy-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kAsideSuffix = ".old";
constexpr std::size_t kHexDigits = 16;
constexpr std::size_t kMaxSizeDigits = 19; // off_t's largest value has 19

std::atomic<ReplaceStepHook> theHook { nullptr };

struct Leftover {
    std::string hex;
    std::optional<off_t> asideSize; // set for an aside folder, empty for a temporary
};

bool IsLowerHex(std::string_view s)
{
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::optional<off_t> ParseSize(std::string_view digits)
{
    if (digits.empty() || digits.size() > kMaxSizeDigits || (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    unsigned long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > static_cast<unsigned long long>(INT64_MAX))
        return std::nullopt;
    return static_cast<off_t>(value);
}

// Only the exact forms CopyTempName and OldAsideFolderName make count as ours.
std::optional<Leftover> Parse(std::string_view name)
{
    if (name.substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    name.remove_prefix(kPrefix.size());
    if (name.size() < kHexDigits + 1 || !IsLowerHex(name.substr(0, kHexDigits)))
        return std::nullopt;
    Leftover leftover { std::string(name.substr(0, kHexDigits)), std::nullopt };
    name.remove_prefix(kHexDigits);
    if (name == kTempSuffix)
        return leftover;
    if (name[0] != '.' || name.size() <= kAsideSuffix.size() + 1
        || name.substr(name.size() - kAsideSuffix.size()) != kAsideSuffix)
        return std::nullopt;
    leftover.asideSize = ParseSize(name.substr(1, name.size() - 1 - kAsideSuffix.size()));
    if (!leftover.asideSize)
        return std::nullopt;
    return leftover;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The temporary of copy `hex`, opened and locked by us; invalid when it is missing or no file,
// and `busy` when a live copy holds it.
UniqueFd LockTemp(int dirFd, const std::string& hex, bool& busy)
{
    busy = false;
    UniqueFd fd(::openat(dirFd, CopyTempName(hex).c_str(),
        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st { };
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // Held by a live copy, or a file system without flock, where no one can tell.
        busy = true;
        return {};
    }
    return fd;
}

// Removes the temporary we hold locked, if its name still names it. Closed first: a FUSE
// server keeps a file removed while open under a hidden name of its own until the last close.
// No copy takes the name meanwhile: a copy makes its temporary under a new name.
void RemoveTemp(int dirFd, const std::string& hex, UniqueFd locked)
{
    const std::string name = CopyTempName(hex);
    struct stat held { };
    if (::fstat(locked.get(), &held) != 0)
        return;
    locked.reset();
    struct stat named { };
    if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named))
        ::unlinkat(dirFd, name.c_str(), 0);
}

// The entries of a folder, at most `most` + 1 of them; nullopt when it cannot be read.
std::optional<std::vector<std::string>> EntriesOf(int folderFd, std::size_t most)
{
    UniqueFd readFd(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!readFd)
        return std::nullopt;
    DIR* dir = ::fdopendir(readFd.get());
    if (!dir)
        return std::nullopt;
    static_cast<void>(readFd.release());
    const std::unique_ptr<DIR, int (*)(DIR*)> owner(dir, ::closedir);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        names.emplace_back(name);
        if (names.size() > most)
            break;
    }
    if (errno != 0)
        return std::nullopt;
    return names;
}

// Moves `name` from one folder to another unless the target name exists.
bool MoveBack(int fromFd, int toFd, const std::string& name)
{
    if (::renameat2(fromFd, name.c_str(), toFd, name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat st { };
    if (::fstatat(toFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return false;
    return ::renameat(fromFd, name.c_str(), toFd, name.c_str()) == 0;
}

enum class TempFate { Remove, Keep };

// One aside folder of a gone copy whose temporary, if still there, we hold locked. Returns
// what may become of the temporary; `restored` gets the name an old file went back under.
TempFate RecoverAside(int dirFd, const std::string& folderName, off_t newSize, bool tempThere,
    std::vector<std::string>& restored)
{
    const UniqueFd aside(::openat(
        dirFd, folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!aside)
        return TempFate::Keep;
    const auto entries = EntriesOf(aside.get(), 1);
    if (!entries || entries->size() > 1)
        return TempFate::Keep;
    if (entries->empty()) {
        // Made but never used, or emptied by a copy that got that far.
        ::unlinkat(dirFd, folderName.c_str(), AT_REMOVEDIR);
        return TempFate::Remove;
    }
    const std::string& name = entries->front();
    struct stat old { };
    if (::fstatat(aside.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(old.st_mode))
        return TempFate::Keep;
    struct stat current { };
    if (::fstatat(dirFd, name.c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || !MoveBack(aside.get(), dirFd, name))
            return TempFate::Keep;
        restored.push_back(name);
        ::unlinkat(dirFd, folderName.c_str(), AT_REMOVEDIR);
        // The new file never took the name; the copy did not happen.
        return TempFate::Remove;
    }
    // The name holds a file. It is the new one only if the temporary has gone (its rename is
    // the one way it goes) and the length is the new file's; else someone else put it there.
    if (tempThere || !S_ISREG(current.st_mode) || current.st_size != newSize)
        return TempFate::Keep;
    if (::unlinkat(aside.get(), name.c_str(), 0) == 0)
        ::unlinkat(dirFd, folderName.c_str(), AT_REMOVEDIR);
    return TempFate::Keep;
}

} // namespace

std::string CopyTempName(std::string_view hex)
{
    std::string name(kPrefix);
    name.append(hex);
    name.append(kTempSuffix);
    return name;
}

std::string OldAsideFolderName(std::string_view hex, off_t newSize)
{
    std::string name(kPrefix);
    name.append(hex);
    name.push_back('.');
    name += std::to_string(static_cast<long long>(newSize));
    name.append(kAsideSuffix);
    return name;
}

bool IsCopyLeftover(std::string_view name)
{
    return name.substr(0, kPrefix.size()) == kPrefix && Parse(name).has_value();
}

std::vector<std::string> RecoverCopyLeftovers(int dirFd, const std::vector<std::string>& leftovers)
{
    std::vector<std::string> restored;
    std::set<std::string> hexes;
    std::vector<std::pair<std::string, off_t>> asides;
    for (const std::string& name : leftovers) {
        if (const std::optional<Leftover> leftover = Parse(name)) {
            hexes.insert(leftover->hex);
            if (leftover->asideSize)
                asides.emplace_back(leftover->hex, *leftover->asideSize);
        }
    }
    for (const std::string& hex : hexes) {
        // Held for the whole look, so the copy cannot be alive and we are the only ones here.
        bool busy = false;
        UniqueFd temp = LockTemp(dirFd, hex, busy);
        if (busy)
            continue;
        TempFate fate = TempFate::Remove;
        struct stat tempStat { };
        if (temp && ::fstat(temp.get(), &tempStat) == 0) {
            // A copy closes its temporary only once its aside folder stands; one the listing
            // has not seen yet is looked at too.
            const std::string folder = OldAsideFolderName(hex, tempStat.st_size);
            struct stat st { };
            if (::fstatat(dirFd, folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                fate = RecoverAside(dirFd, folder, tempStat.st_size, true, restored);
        }
        for (const auto& [asideHex, size] : asides) {
            if (asideHex != hex || (temp && size == tempStat.st_size))
                continue;
            if (RecoverAside(dirFd, OldAsideFolderName(hex, size), size, temp.valid(), restored)
                == TempFate::Keep)
                fate = TempFate::Keep;
        }
        if (temp && fate == TempFate::Remove)
            RemoveTemp(dirFd, hex, std::move(temp));
    }
    return restored;
}

void SetReplaceStepHook(ReplaceStepHook hook)
{
    theHook.store(hook);
}

void ReachReplaceStep(ReplaceStep step)
{
    if (const ReplaceStepHook hook = theHook.load(std::memory_order_relaxed))
        hook(step);
}

} // namespace sonabel::files
