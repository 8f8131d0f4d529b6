#pragma once

#include <string>

namespace sonabel::testsupport {

// A small ext4 volume of the test's own, loop-mounted, that the test can freeze: while frozen,
// every call that would change it (creating a file, writing, renaming) blocks in the kernel,
// uninterruptibly, until it is thawed, as a hung network share or a disk that stopped answering
// does. Needs root and loop devices; Error() says why one could not be made. Thawed and
// unmounted when it goes, whatever the test did.
class FrozenVolume {
public:
    // Makes the image and its mount point inside `folder`.
    explicit FrozenVolume(const std::string& folder);
    ~FrozenVolume();
    FrozenVolume(const FrozenVolume&) = delete;
    FrozenVolume& operator=(const FrozenVolume&) = delete;

    [[nodiscard]] bool Mounted() const { return mounted_; }
    [[nodiscard]] const std::string& Error() const { return error_; }
    [[nodiscard]] const std::string& MountPoint() const { return mountPoint_; }

    [[nodiscard]] bool Freeze();
    [[nodiscard]] bool Thaw();

private:
    std::string mountPoint_;
    std::string error_;
    int rootFd_ = -1;
    bool mounted_ = false;
    bool frozen_ = false;
};

} // namespace sonabel::testsupport
