#pragma once

#include "platform/files/UniqueFd.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonabel::files {

// One line of the mount table, its fields unescaped.
struct Mount {
    std::string mountPoint;
    std::string fsType;
    std::string source; // the device, or the share of a network mount; may be empty
};

// The program's one reader of the mount table: which volume holds a path, for the storage
// workers' lanes, the copies' one slot per volume and the drive box. It reads the table with
// libmount, which knows mountinfo's format and its escapes, and reads it again only when the
// kernel flags a change: the kernel raises POLLPRI on an open mountinfo whenever a mount comes
// or goes, so most lookups cost one poll() that cannot block. libmount's own monitor watches
// the same flag, but through an epoll instance and a queue of events to drain, made for a
// loop that waits on changes; a lookup only needs to know whether there was one.
//
// A path is judged by its text alone, so nothing here ever touches a volume, which may be one
// that stalls. A path no mount holds (an empty or relative one, or one outside every mount
// point of the table) has no mount point: "".
//
// Threading: every member may be called from any thread.
class MountTable {
public:
    // This process's table by default; tests hand in a file in mountinfo's format, which the
    // kernel never flags, so it is read once.
    explicit MountTable(std::string mountinfoPath = "/proc/self/mountinfo");
    MountTable(const MountTable&) = delete;
    MountTable& operator=(const MountTable&) = delete;

    // The longest mount point that holds path, a whole component at a time (/mnt/a holds
    // /mnt/a/x, not /mnt/ab); "" when none does.
    [[nodiscard]] std::string MountPointOf(std::string_view path) const;
    // The mount that holds path (the one on top where a mount point is mounted over); none
    // where MountPointOf gives "".
    [[nodiscard]] std::optional<Mount> MountOf(std::string_view path) const;
    // The table's mounts in its order, each with an absolute mount point; a mount point
    // mounted over appears once for each mount, the last one on top.
    [[nodiscard]] std::vector<Mount> Mounts() const;

private:
    using Snapshot = std::shared_ptr<const std::vector<Mount>>;
    [[nodiscard]] Snapshot Current() const;

    const std::string path_;
    const UniqueFd watch_; // open for the table's life: the kernel flags changes on it
    mutable std::mutex mutex_;
    mutable Snapshot mounts_;
};

// Whether mountPoint holds path, a whole component at a time; "/" holds every absolute path.
[[nodiscard]] bool MountPointHolds(std::string_view mountPoint, std::string_view path);

} // namespace sonabel::files
