/*
 * Mounts tmpfs in the constructor and keeps errno from a failed mount for error(). The destructor
 * unmounts only when the mount succeeded, and RemountReadOnly remounts the same folder with the
 * read-only flag.
 */
#include "tests/support/TmpfsMount.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace sonabel::testsupport {

TmpfsMount::TmpfsMount(const std::string& dir, const std::string& options)
    : dir_(dir)
{
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    error_ = mounted_ ? 0 : errno;
}

TmpfsMount::~TmpfsMount()
{
    // A lazy detach is the fallback when the plain unmount fails, so the folder is still released.
    if (mounted_ && ::umount(dir_.c_str()) != 0)
        ::umount2(dir_.c_str(), MNT_DETACH);
}

const char* TmpfsMount::error() const
{
    return std::strerror(error_);
}

bool TmpfsMount::RemountReadOnly()
{
    return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

} // namespace sonabel::testsupport
