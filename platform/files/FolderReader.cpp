#include "platform/files/FolderReader.h"

#include "core/NameOrder.h"
#include "platform/files/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace sonabel::files {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

enum class EntryKind { File, Folder, Other };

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

// Calls visit for every entry that is not hidden. Reads through a duplicate of dirFd, since
// closedir closes the fd that fdopendir took and the caller's fd must stay open; the duplicate
// shares the read offset, so rewind it first.
template <typename Visit> void ForEachEntry(int dirFd, Visit visit)
{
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
            visit(*entry);
    }
}

UniqueFd OpenFolder(const std::string& folder)
{
    return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

std::vector<std::string> ReadMatchingFilesAt(int dirFd, const core::FileMask& mask)
{
    std::vector<std::string> names;
    // The mask costs less than a stat, so it goes first.
    ForEachEntry(dirFd, [&](const dirent& entry) {
        if (mask.Matches(entry.d_name) && KindOf(dirFd, entry) == EntryKind::File)
            names.emplace_back(entry.d_name);
    });
    core::SortNames(names);
    return names;
}

std::vector<std::string> ReadMatchingFiles(const std::string& folder, const core::FileMask& mask)
{
    const UniqueFd dirFd = OpenFolder(folder);
    if (!dirFd)
        return {};
    return ReadMatchingFilesAt(dirFd.get(), mask);
}

std::vector<std::string> ReadSubfoldersAt(int dirFd)
{
    std::vector<std::string> names;
    ForEachEntry(dirFd, [&](const dirent& entry) {
        if (KindOf(dirFd, entry) == EntryKind::Folder)
            names.emplace_back(entry.d_name);
    });
    core::SortNames(names);
    return names;
}

std::vector<std::string> ReadSubfolders(const std::string& folder)
{
    const UniqueFd dirFd = OpenFolder(folder);
    if (!dirFd)
        return {};
    return ReadSubfoldersAt(dirFd.get());
}

FolderEntries ReadFolderEntriesAt(int dirFd, const core::FileMask& mask)
{
    FolderEntries entries;
    ForEachEntry(dirFd, [&](const dirent& entry) {
        switch (KindOf(dirFd, entry)) {
        case EntryKind::Folder:
            entries.subfolders.emplace_back(entry.d_name);
            break;
        case EntryKind::File:
            if (mask.Matches(entry.d_name))
                entries.files.emplace_back(entry.d_name);
            break;
        case EntryKind::Other:
            break;
        }
    });
    core::SortNames(entries.subfolders);
    core::SortNames(entries.files);
    return entries;
}

FolderEntries ReadFolderEntries(const std::string& folder, const core::FileMask& mask)
{
    const UniqueFd dirFd = OpenFolder(folder);
    if (!dirFd)
        return {};
    return ReadFolderEntriesAt(dirFd.get(), mask);
}

} // namespace sonabel::files
