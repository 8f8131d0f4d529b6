/*
 * Builds a loop-mounted ext4 image under a test folder, then freezes and thaws it with the
 * FIFREEZE and FITHAW ioctls on a descriptor to its root. The constructor stops at the first
 * failed step, leaving the reason in error_. Only after a successful mount does it set mounted_
 * and open rootFd_, which Freeze and Thaw both need. The destructor undoes these steps in reverse:
 * thaw, close, unmount.
 */
#include "tests/support/FrozenVolume.h"

#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonabel::testsupport {

namespace {

// 64 MiB (64 << 20 bytes). ftruncate gives the image this size without writing any of its blocks.
constexpr off_t kImageSize = 64 << 20;

} // namespace

FrozenVolume::FrozenVolume(const std::string& folder)
    : mountPoint_(folder + "/frozen")
{
    if (::geteuid() != 0 || ::access("/dev/loop-control", F_OK) != 0) {
        error_ = "a volume that can be frozen needs root and loop devices";
        return;
    }
    const std::string image = folder + "/frozen.img";
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, kImageSize) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!sized || ::mkdir(mountPoint_.c_str(), 0755) != 0) {
        error_ = "cannot make the image: " + std::string(std::strerror(errno));
        return;
    }
    if (!RunSucceeds({ "mkfs.ext4", "-q", "-F", image })) {
        error_ = "mkfs.ext4 failed (package e2fsprogs)";
        return;
    }
    if (!RunSucceeds({ "mount", "-o", "loop", image, mountPoint_ })) {
        error_ = "mount -o loop failed";
        return;
    }
    mounted_ = true;
    rootFd_ = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0)
        error_ = "cannot open the mounted volume";
}

// Thaws first, so the unmount does not meet a frozen volume. rootFd_ is closed before unmounting
// because an open descriptor keeps the mount busy. If a plain umount still fails, MNT_DETACH takes
// the mount out of the tree lazily.
FrozenVolume::~FrozenVolume()
{
    if (frozen_)
        (void)Thaw();
    if (rootFd_ >= 0)
        ::close(rootFd_);
    // The loop device goes with the last unmount (mount -o loop sets autoclear).
    if (mounted_ && ::umount(mountPoint_.c_str()) != 0)
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

bool FrozenVolume::Freeze()
{
    // frozen_ is set only when the ioctl succeeds, so the destructor thaws only a volume that was
    // frozen.
    if (rootFd_ < 0 || ::ioctl(rootFd_, FIFREEZE, 0) != 0)
        return false;
    frozen_ = true;
    return true;
}

bool FrozenVolume::Thaw()
{
    if (rootFd_ < 0 || ::ioctl(rootFd_, FITHAW, 0) != 0)
        return false;
    frozen_ = false;
    return true;
}

} // namespace sonabel::testsupport
