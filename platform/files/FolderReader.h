#pragma once

#include "core/FileMask.h"
#include "platform/files/MountTable.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sonabel::files {

// Folder reading for the file and folder lists. Names are the exact bytes the file system gives;
// they never pass through Qt, which drops names that are not valid UTF-8. Names that begin with
// '.' are hidden and never listed. Both lists come sorted with core::NameLess. A folder that
// cannot be opened or read gives an empty list; the folder chain reports its own errors when it
// makes the folder current, before it reads.
//
// Where the entries' kinds come from:
// - Folder: the folder's own entries, d_type, and a stat of each name where the file system
//   leaves it unknown;
// - Desktop: the desktop's file layer (DesktopFolderReader), for a share as the desktop mounts
//   it, whose FUSE client leaves every type unknown and answers each stat with several round
//   trips to the server; the folder's own entries where that layer cannot read it. The lists
//   are the same either way: the same names, in the same order, by the same rules.
enum class TypeSource { Folder, Desktop };
// Desktop for folders on gvfs's FUSE volume (fuse.gvfsd-fuse), else Folder. Other FUSE
// volumes are left to their own entries: their servers are not the desktop's, and one that
// does fill d_type would gain nothing.
[[nodiscard]] TypeSource TypeSourceFor(std::string_view fsType);
// The same for the volume that holds path, judged by the mount table alone.
[[nodiscard]] TypeSource TypeSourceFor(const MountTable& mounts, std::string_view path);

// Told of each matching file as a read finds it, on the reading thread, for a caller that shows
// names before the read has ended; the read's sorted list follows as ever.
using FileFound = std::function<void(std::string_view name)>;

// The files of folder whose names match mask: regular files and links to them. Folders, FIFOs,
// sockets, devices, broken links and link loops are left out.
[[nodiscard]] std::vector<std::string> ReadMatchingFiles(
    const std::string& folder, const core::FileMask& mask, TypeSource source = TypeSource::Folder);
// The same on an open folder; dirFd stays open and the caller's.
[[nodiscard]] std::vector<std::string> ReadMatchingFilesAt(int dirFd, const core::FileMask& mask,
    TypeSource source = TypeSource::Folder, const FileFound& found = {});

// The subfolders of folder, links to folders included; "." and ".." are hidden names too.
[[nodiscard]] std::vector<std::string> ReadSubfolders(
    const std::string& folder, TypeSource source = TypeSource::Folder);
[[nodiscard]] std::vector<std::string> ReadSubfoldersAt(
    int dirFd, TypeSource source = TypeSource::Folder);

// Both lists from one pass over the folder, for the folder list that opens a folder and hands
// its files to the linked file list: the same names, in the same order, that ReadSubfolders and
// ReadMatchingFiles give.
struct FolderEntries {
    std::vector<std::string> subfolders;
    std::vector<std::string> files;
};
[[nodiscard]] FolderEntries ReadFolderEntries(
    const std::string& folder, const core::FileMask& mask, TypeSource source = TypeSource::Folder);
[[nodiscard]] FolderEntries ReadFolderEntriesAt(int dirFd, const core::FileMask& mask,
    TypeSource source = TypeSource::Folder, const FileFound& found = {});

} // namespace sonabel::files
