#include "platform/files/WriteAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sonabel::files {

bool IsReadOnlyForUs(int dirFd, const std::string& name, const struct stat& st)
{
    if ((st.st_mode & 0222) == 0)
        return true;
    if (::geteuid() == 0)
        return false;
    // Only a refusal on permission counts: a read-only volume or a name gone meanwhile is
    // left to the operation itself, which reports it as what it is.
    if (::faccessat(dirFd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0)
        return false;
    return errno == EACCES || errno == EPERM;
}

} // namespace sonabel::files
