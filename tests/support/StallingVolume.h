#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// A volume that stalls, for tests: the project's FUSE helper (sonabel-stallfs) mounted over a
// fixture folder. While stalled, every call on the chosen paths blocks in the kernel as it does
// on a hung network mount, until Resume(); SetDelay() slows every call as a sleepy disk does.
// The kernel caches no entries or attributes on this mount, so a change acts on the next call.
//
//     StallingVolume volume(fixture);
//     if (!volume.Mounted())
//         QSKIP(volume.UnavailableReason().c_str());
//     volume.Stall({ "slow" });          // calls on <mount>/slow and beneath it now block
//     ... start the call under test, then volume.WaitForStalledCall("/slow", 10s) ...
//     volume.Resume();
//
// Mounting needs root and /dev/fuse; where either is missing Mounted() is false and
// UnavailableReason() says why. Any other failure to mount throws std::runtime_error, since that
// is a fault in the equipment, not a limit of the machine.
namespace sonabel::testsupport {

class StallingVolume {
public:
    explicit StallingVolume(const std::string& source);
    ~StallingVolume();
    StallingVolume(const StallingVolume&) = delete;
    StallingVolume& operator=(const StallingVolume&) = delete;

    [[nodiscard]] bool Mounted() const { return helper_ > 0; }
    [[nodiscard]] const std::string& UnavailableReason() const { return unavailable_; }
    // The mount's root: the source folder's contents appear here.
    [[nodiscard]] const std::string& MountPoint() const { return mountPoint_; }

    // Holds every call on the given mount-relative paths and beneath them ("slow", "a/b.wav");
    // no paths hold every call on the volume. A second call replaces the paths.
    void Stall(const std::vector<std::string>& paths = {});
    void Resume();
    // Milliseconds added to every call from the next call on; 0 for none.
    void SetDelay(int ms);
    // How a rename onto a name that exists is done from the next call on: in one step, as the
    // source folder's file system does it; as gvfs's SMB client does it, unlinking the name
    // first; or that way with the second step failing, as when the connection drops between.
    enum class RenameOver { Atomic, UnlinkFirst, UnlinkThenFail };
    void SetRenameOver(RenameOver way);
    // The rename that names `path` (mount-relative, "/a/b.wav") after `skip` others that
    // named it fails with EIO, once.
    void FailRename(const std::string& path, int skip);

    // The calls held right now, each "OPERATION /mount/relative/path".
    [[nodiscard]] std::vector<std::string> StalledCalls() const;
    // Waits until a call on `path` or beneath it is held; returns whether one was in time.
    [[nodiscard]] bool WaitForStalledCall(
        const std::string& path, std::chrono::milliseconds timeout) const;

    // Resumes and unmounts; the destructor does it too. A process that still has a folder of
    // the volume open or current keeps the detached mount alive until it lets go.
    void Unmount();

private:
    void WriteControl(const std::string& name, const std::string& text) const;

    std::string root_;
    std::string mountPoint_;
    std::string control_;
    std::string unavailable_;
    pid_t helper_ = -1;
};

} // namespace sonabel::testsupport
