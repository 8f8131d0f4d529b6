#include "platform/files/FileDelete.h"

#include "platform/files/UniqueFd.h"
#include "platform/files/WriteAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonabel::files {

DeleteStatus DeleteFileIn(const std::string& folder, const std::string& name)
{
    const UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return errno == ENOENT || errno == ENOTDIR ? DeleteStatus::Missing : DeleteStatus::Failed;
    return DeleteFileAt(dir.get(), name);
}

DeleteStatus DeleteFileAt(int folderFd, const std::string& name)
{
    if (name.empty())
        return DeleteStatus::Missing;
    if (name == "." || name == "..")
        return DeleteStatus::NotAFile;
    // A bare name only: with a slash the name would reach into another folder.
    if (name.find('/') != std::string::npos)
        return DeleteStatus::Failed;
    const int dirFd = folderFd;

    struct stat st { };
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? DeleteStatus::Missing : DeleteStatus::Failed;
    const bool isLink = S_ISLNK(st.st_mode);
    if (!isLink && !S_ISREG(st.st_mode))
        return DeleteStatus::NotAFile;
    // A link is judged by nothing: its own bits are always 0777, and what it points at stays.
    if (!isLink && IsReadOnlyForUs(dirFd, name, st))
        return DeleteStatus::ReadOnly;

    if (::unlinkat(dirFd, name.c_str(), 0) == 0)
        return DeleteStatus::Deleted;
    switch (errno) {
    case ENOENT:
        return DeleteStatus::Missing;
    case EISDIR:
        return DeleteStatus::NotAFile;
    default:
        return DeleteStatus::Failed;
    }
}

} // namespace sonabel::files
