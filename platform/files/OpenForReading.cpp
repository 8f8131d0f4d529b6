#include "platform/files/OpenForReading.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace sonabel::files {

UniqueFd OpenForReadingAt(int dirFd, const std::string& name)
{
    if (name.empty()) {
        errno = ENOENT;
        return {};
    }
    UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return {};
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0)
        return {};
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return {};
    }
    // Reads of a regular file never block anyway; clearing the flag keeps later readers
    // (libsndfile among them) from seeing EAGAIN on file systems that honour it.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return {};
    return fd;
}

UniqueFd OpenForReading(const std::string& name)
{
    return OpenForReadingAt(AT_FDCWD, name);
}

} // namespace sonabel::files
