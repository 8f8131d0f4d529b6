#include "platform/files/FolderReader.h"

#include "core/NameOrder.h"
#include "platform/files/DesktopFolderReader.h"
#include "platform/files/EntryKind.h"
#include "platform/files/ReplaceLeftovers.h"
#include "platform/files/UniqueFd.h"

#include <array>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace sonabel::files {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// d_type says what the entry itself is; a link, or a file system that does not fill d_type
// (DT_UNKNOWN on some network and older file systems), needs a stat that follows the link.
// A broken link or a loop fails that stat and counts as neither.
EntryKind KindOf(int dirFd, const dirent& entry)
{
    switch (entry.d_type) {
    case DT_REG:
        return EntryKind::File;
    case DT_DIR:
        return EntryKind::Folder;
    case DT_LNK:
    case DT_UNKNOWN:
        break;
    default:
        return EntryKind::Other;
    }
    struct stat st { };
    if (::fstatat(dirFd, entry.d_name, &st, 0) != 0)
        return EntryKind::Other;
    if (S_ISREG(st.st_mode))
        return EntryKind::File;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    return EntryKind::Other;
}

EntryKind KindOfName(int dirFd, const std::string& name)
{
    struct stat st { };
    if (::fstatat(dirFd, name.c_str(), &st, 0) != 0)
        return EntryKind::Other;
    return S_ISREG(st.st_mode) ? EntryKind::File
        : S_ISDIR(st.st_mode)  ? EntryKind::Folder
                               : EntryKind::Other;
}

// The folder's path as the kernel knows it now, wherever it was moved since it was opened.
std::optional<std::string> PathOf(int dirFd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
    std::array<char, PATH_MAX> path {};
    const ssize_t length = ::readlink(link, path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/')
        return std::nullopt;
    return std::string(path.data(), static_cast<std::size_t>(length));
}

// Calls visit(name, kindOf) for every entry that is not hidden; kindOf() gives the entry's
// kind, which may cost a stat, so a caller that can decide on the name alone asks it last.
// Reads through a duplicate of dirFd, since closedir closes the fd that fdopendir took and the
// caller's fd must stay open; the duplicate shares the read offset, so rewind it first.
// What a copy killed half-way left here is put right on the way (ReplaceLeftovers), and an old
// file put back under its name is visited too.
template <typename Visit> void ForEachEntry(int dirFd, TypeSource source, Visit visit)
{
    std::vector<std::string> leftovers;
    const auto recover = [&] {
        if (leftovers.empty())
            return;
        for (const std::string& name : RecoverCopyLeftovers(dirFd, leftovers))
            visit(std::string_view(name), [dirFd, &name] { return KindOfName(dirFd, name); });
    };
    if (source == TypeSource::Desktop) {
        // Each entry is visited as it arrives: a share's folder of a hundred thousand names
        // never waits in a list of its own beside the lists made of it.
        const std::optional<std::string> path = PathOf(dirFd);
        if (path && ReadThroughDesktop(*path, [&](std::string_view name, EntryKind kind) {
                if (name[0] != '.')
                    visit(name, [kind] { return kind; });
                else if (IsCopyLeftover(name))
                    leftovers.emplace_back(name);
            }) == DesktopRead::Read) {
            recover();
            return;
        }
    }
    UniqueFd readFd(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!readFd)
        return;
    UniqueDir dir(::fdopendir(readFd.get()));
    if (!dir)
        return;
    static_cast<void>(readFd.release()); // the DIR owns it now
    ::rewinddir(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] != '.')
            visit(
                std::string_view(entry->d_name), [dirFd, entry] { return KindOf(dirFd, *entry); });
        else if (IsCopyLeftover(entry->d_name))
            leftovers.emplace_back(entry->d_name);
    }
    recover();
}

UniqueFd OpenFolder(const std::string& folder)
{
    return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

TypeSource TypeSourceFor(std::string_view fsType)
{
    return fsType == "fuse.gvfsd-fuse" ? TypeSource::Desktop : TypeSource::Folder;
}

TypeSource TypeSourceFor(const MountTable& mounts, std::string_view path)
{
    const std::optional<Mount> mount = mounts.MountOf(path);
    return mount ? TypeSourceFor(mount->fsType) : TypeSource::Folder;
}

std::vector<std::string> ReadMatchingFilesAt(
    int dirFd, const core::FileMask& mask, TypeSource source, const FileFound& found)
{
    std::vector<std::string> names;
    // The mask costs less than a stat, so it goes first.
    ForEachEntry(dirFd, source, [&](std::string_view name, auto kindOf) {
        if (mask.Matches(name) && kindOf() == EntryKind::File) {
            names.emplace_back(name);
            if (found)
                found(name);
        }
    });
    core::SortNames(names);
    return names;
}

std::vector<std::string> ReadMatchingFiles(
    const std::string& folder, const core::FileMask& mask, TypeSource source)
{
    const UniqueFd dirFd = OpenFolder(folder);
    if (!dirFd)
        return {};
    return ReadMatchingFilesAt(dirFd.get(), mask, source);
}

std::vector<std::string> ReadSubfoldersAt(int dirFd, TypeSource source)
{
    std::vector<std::string> names;
    ForEachEntry(dirFd, source, [&](std::string_view name, auto kindOf) {
        if (kindOf() == EntryKind::Folder)
            names.emplace_back(name);
    });
    core::SortNames(names);
    return names;
}

std::vector<std::string> ReadSubfolders(const std::string& folder, TypeSource source)
{
    const UniqueFd dirFd = OpenFolder(folder);
    if (!dirFd)
        return {};
    return ReadSubfoldersAt(dirFd.get(), source);
}

FolderEntries ReadFolderEntriesAt(
    int dirFd, const core::FileMask& mask, TypeSource source, const FileFound& found)
{
    FolderEntries entries;
    ForEachEntry(dirFd, source, [&](std::string_view name, auto kindOf) {
        switch (kindOf()) {
        case EntryKind::Folder:
            entries.subfolders.emplace_back(name);
            break;
        case EntryKind::File:
            if (mask.Matches(name)) {
                entries.files.emplace_back(name);
                if (found)
                    found(name);
            }
            break;
        case EntryKind::Other:
            break;
        }
    });
    core::SortNames(entries.subfolders);
    core::SortNames(entries.files);
    return entries;
}

FolderEntries ReadFolderEntries(
    const std::string& folder, const core::FileMask& mask, TypeSource source)
{
    const UniqueFd dirFd = OpenFolder(folder);
    if (!dirFd)
        return {};
    return ReadFolderEntriesAt(dirFd.get(), mask, source);
}

} // namespace sonabel::files
