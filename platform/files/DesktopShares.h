#pragma once

#include "platform/files/MountTable.h"
#include "platform/files/Volumes.h"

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
// a FUSE daemon's, so it is read on a storage worker like any volume.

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

} // namespace sonabel::files
