#pragma once

#include <string>

namespace sonabel::files {

enum class DeleteStatus {
    Deleted,
    ReadOnly, // a regular file without any write bit: refused, even for root
    NotAFile, // a folder, FIFO, socket or device: never removed here
    Missing, // no such name in that folder, or no such folder
    Failed, // the system refused (a read-only volume, a name that is not bare, ...)
};

// Deletes one file for good, named in a folder: the name is looked up in that folder through
// its descriptor, never through the current directory. A read-only file ((st_mode & 0222) == 0
// on the entry itself) is refused, as the platform the program comes from refuses it, although
// Linux would let root or the folder's owner unlink it. A link is removed as a link, whatever
// it points at; a folder is never removed.
[[nodiscard]] DeleteStatus DeleteFileIn(const std::string& folder, const std::string& name);

} // namespace sonabel::files
