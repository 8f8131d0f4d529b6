#include "platform/files/FolderOpen.h"

#include "platform/files/CurrentDirectory.h"
#include "platform/files/FolderReader.h"
#include "platform/files/IoCode.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sonabel::files {
namespace {

OpenedFolder ReadOpened(OpenedFolder opened, const std::string& path, const core::FileMask& mask,
    ReadParts parts, const RequestTicket& ticket, TypeSource types)
{
    if (!opened.folder) {
        opened.code = IoCodeFromErrno(errno);
        return opened;
    }
    opened.path = path;
    if (ticket.Current()) {
        if (::fchdir(opened.folder->fd()) != 0) {
            opened.code = IoCodeFromErrno(errno);
            opened.folder.reset();
            return opened;
        }
        if (std::string current = CurrentDirectory(); !current.empty())
            opened.path = std::move(current);
    }
    const UniqueFd listing(
        ::openat(opened.folder->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (!listing)
        return opened;
    if (parts == ReadParts::SubfoldersAndFiles) {
        FolderEntries entries = ReadFolderEntriesAt(listing.get(), mask, types);
        opened.subfolders = std::move(entries.subfolders);
        opened.files = std::move(entries.files);
    } else {
        opened.files = ReadMatchingFilesAt(listing.get(), mask, types);
    }
    return opened;
}

} // namespace

OpenedFolder OpenAndReadFolder(const std::string& path, const core::FileMask& mask, ReadParts parts,
    const RequestTicket& ticket, TypeSource types)
{
    OpenedFolder opened;
    opened.folder = FolderHandle::Open(path);
    return ReadOpened(std::move(opened), path, mask, parts, ticket, types);
}

OpenedFolder OpenAndReadFolderAt(const FolderRef& from, const std::string& relative,
    const std::string& path, const core::FileMask& mask, ReadParts parts,
    const RequestTicket& ticket, TypeSource types)
{
    OpenedFolder opened;
    if (from)
        opened.folder = FolderHandle::OpenAt(from->fd(), relative, path);
    else
        errno = ENOENT;
    return ReadOpened(std::move(opened), path, mask, parts, ticket, types);
}

} // namespace sonabel::files
