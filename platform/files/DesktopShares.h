#pragma once

#include "platform/files/MountTable.h"
#include "platform/files/Volumes.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonabel::files {

// The SMB shares the desktop has mounted, for the drive box beside the kernel's volumes. gvfs
// shows each mount as a folder of its FUSE folder ($XDG_RUNTIME_DIR/gvfs), named by its mount
// spec: "smb-share:server=nas,share=samples" (keys sorted, port=, user= and domain= where
// given, values %-escaped). Reading that folder asks gvfsd-fuse, which answers from its own
// list of mounts and reaches no server; GIO's volume monitor would start a daemon per kind of
// device at every program start and needs a main loop for what it tells. The folder is still
// a FUSE daemon's, so it is never read on the window's thread.

// The file system type of gvfsd-fuse's folder, and so of every share in it.
inline constexpr std::string_view kDesktopSharesType = "fuse.gvfsd-fuse";

// Where gvfsd-fuse of this session mounts its FUSE folder: $XDG_RUNTIME_DIR/gvfs; "" without
// an absolute runtime folder. Nothing is touched.
[[nodiscard]] std::string SessionSharesFolder();

// Whether the mount table has gvfsd-fuse mounted at `folder` itself. Reads the table alone.
[[nodiscard]] bool HoldsDesktopShares(const MountTable& mounts, const std::string& folder);

// The desktop's FUSE folder of this session: $XDG_RUNTIME_DIR/gvfs where the mount table has
// gvfsd-fuse mounted there; "" when it has not.
[[nodiscard]] std::string DesktopSharesFolder(const MountTable& mounts);

// The volume of one entry of that folder: a network volume at folder/name whose source is
// //server/share (//server:port/share where the mount names a port); none for an entry that
// is not an SMB share, or lacks either.
[[nodiscard]] std::optional<Volume> DesktopShareOf(
    const std::string& folder, std::string_view name);

// The shares of the folder, sorted by mount point; none when it cannot be read. Blocks while
// gvfsd-fuse takes its time: call it on a storage worker.
[[nodiscard]] std::vector<Volume> ReadDesktopShares(const std::string& folder);

// Follows the shares the desktop mounts and unmounts while the program runs (DesktopShares.h).
// gvfsd-fuse tells the kernel nothing when a mount comes or goes, so the folder raises no
// inotify event (measured: a watch on it sees only our own reads of it), and GIO's volume
// monitor would start daemons and need a main loop. The folder is read again every interval
// instead: gvfsd-fuse answers from its own list of mounts and reaches no server, so a read
// costs a round trip to a local daemon. A FUSE folder can still stall, so the reads run on a
// thread of the watch's own, never on the caller's.
//
// Threading: `changed` runs on the watch's thread, first with the shares as first read, then
// whenever they differ from what it last gave; it must not block, and must not destroy the
// watch. The destructor never waits on the folder: a read held by a stalled gvfsd-fuse ends
// on its own, and nothing of the watch runs after the destructor has returned, `mounts` and
// `changed` included.
class DesktopSharesWatch {
public:
    static constexpr std::chrono::milliseconds kInterval { 400 };
    using Changed = std::function<void(const std::vector<Volume>&)>;

    // Reads `folder` (SessionSharesFolder) while `mounts` says gvfsd-fuse has it mounted; no
    // shares while it has not. No thread, and no calls of `changed`, when one cannot be made.
    DesktopSharesWatch(const MountTable& mounts, std::string folder, Changed changed,
        std::chrono::milliseconds interval = kInterval);
    ~DesktopSharesWatch();
    DesktopSharesWatch(const DesktopSharesWatch&) = delete;
    DesktopSharesWatch& operator=(const DesktopSharesWatch&) = delete;

private:
    struct State;
    static void Follow(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

} // namespace sonabel::files
