/*
 * Wraps folders opened as O_PATH descriptors in shared handles: Open resolves the path from the
 * current directory, OpenAt from a held folder.
 */
#include "platform/files/FolderHandle.h"

#include <cerrno>
#include <fcntl.h>

namespace sonabel::files {

std::shared_ptr<const FolderHandle> FolderHandle::Open(const std::string& path)
{
    return OpenAt(AT_FDCWD, path, path);
}

std::shared_ptr<const FolderHandle> FolderHandle::OpenAt(
    int dirFd, const std::string& relative, std::string path)
{
    // An empty name fails with ENOENT, so callers reading errno after nullptr see a missing
    // folder.
    if (relative.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    UniqueFd fd(::openat(dirFd, relative.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return nullptr;
    return std::make_shared<const FolderHandle>(std::move(fd), std::move(path));
}

} // namespace sonabel::files
