#pragma once

#include "core/FileMask.h"

#include <string>
#include <vector>

namespace sonabel::files {

// Folder reading for the file and folder lists. Names are the exact bytes the file system gives;
// they never pass through Qt, which drops names that are not valid UTF-8. Names that begin with
// '.' are hidden and never listed. Both lists come sorted with core::NameLess. A folder that
// cannot be opened or read gives an empty list; the folder chain reports its own errors when it
// makes the folder current, before it reads.

// The files of folder whose names match mask: regular files and links to them. Folders, FIFOs,
// sockets, devices, broken links and link loops are left out.
[[nodiscard]] std::vector<std::string> ReadMatchingFiles(
    const std::string& folder, const core::FileMask& mask);
// The same on an open folder; dirFd stays open and the caller's.
[[nodiscard]] std::vector<std::string> ReadMatchingFilesAt(int dirFd, const core::FileMask& mask);

// The subfolders of folder, links to folders included; "." and ".." are hidden names too.
[[nodiscard]] std::vector<std::string> ReadSubfolders(const std::string& folder);
[[nodiscard]] std::vector<std::string> ReadSubfoldersAt(int dirFd);

// Both lists from one pass over the folder, for the folder list that opens a folder and hands
// its files to the linked file list: the same names, in the same order, that ReadSubfolders and
// ReadMatchingFiles give.
struct FolderEntries {
    std::vector<std::string> subfolders;
    std::vector<std::string> files;
};
[[nodiscard]] FolderEntries ReadFolderEntries(
    const std::string& folder, const core::FileMask& mask);
[[nodiscard]] FolderEntries ReadFolderEntriesAt(int dirFd, const core::FileMask& mask);

} // namespace sonabel::files
