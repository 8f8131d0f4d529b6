#pragma once

#include <string>

namespace sonabel::files {

enum class DeleteStatus {
    Deleted,
    ReadOnly, // a regular file this process may not write (for root: without any write bit)
    NotAFile, // a folder, FIFO, socket or device: never removed here
    Missing, // no such name in that folder, or no such folder
    Failed, // the system refused (a read-only volume, a name that is not bare, ...)
};

// Deletes one file for good, named in a folder: the name is looked up in that folder through
// its descriptor, never through the current directory. A read-only file (see IsReadOnlyForUs:
// one this user may not write; for root, one without any write bit) is refused, as the platform
// the program comes from refuses it, although Linux would let anyone who may write the folder
// unlink it. A link is removed as a link, whatever it points at; a folder is never removed.
[[nodiscard]] DeleteStatus DeleteFileIn(const std::string& folder, const std::string& name);
// The same in a folder held open (see FolderHandle).
[[nodiscard]] DeleteStatus DeleteFileAt(int folderFd, const std::string& name);

} // namespace sonabel::files
