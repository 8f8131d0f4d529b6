#pragma once

#include "core/FileMask.h"
#include "platform/files/FolderHandle.h"
#include "platform/files/FolderReader.h"
#include "platform/files/RequestTicket.h"

#include <string>
#include <vector>

namespace sonabel::files {

// What the folder chain learns of a folder in one visit: the folder held open, its path as the
// system reports it, and its entries. Made on a storage worker; the window only takes it.
struct OpenedFolder {
    int code = 0; // the I/O code (IoCode.h) when the folder cannot be opened; 0 when it was
    FolderRef folder;
    std::string path;
    std::vector<std::string> subfolders;
    std::vector<std::string> files; // the names matching the mask
};

enum class ReadParts { Files, SubfoldersAndFiles };

// Opens the folder at path and reads it. While `ticket` is still current the folder also
// becomes the process's current directory, so a request the user has moved on from never
// moves it. A folder that opens but cannot be read gives no entries and code 0. `types` says
// where the entries' kinds come from (TypeSourceFor the folder's volume).
[[nodiscard]] OpenedFolder OpenAndReadFolder(const std::string& path, const core::FileMask& mask,
    ReadParts parts, const RequestTicket& ticket, TypeSource types = TypeSource::Folder);
// The same for a folder reached from a held one: `relative` is opened relative to `from`
// (a subfolder's name, or "." for the held folder itself), and `path` is what it is called.
// No path length limits it, so folders deeper than PATH_MAX open too.
[[nodiscard]] OpenedFolder OpenAndReadFolderAt(const FolderRef& from, const std::string& relative,
    const std::string& path, const core::FileMask& mask, ReadParts parts,
    const RequestTicket& ticket, TypeSource types = TypeSource::Folder);

} // namespace sonabel::files
