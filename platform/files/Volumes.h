#pragma once

#include "platform/files/MountTable.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sonabel::files {

// Mounted volumes as a file manager shows them, standing in for drives.
enum class VolumeKind { Fixed, Removable, Network };

struct Volume {
    std::string mountPoint;
    VolumeKind kind;
    std::string label; // fixed disks only; "" when there is none
    std::string source; // the device, or the share of a network mount (//server/share, host:/path)
    std::string fsType;

    friend bool operator==(const Volume&, const Volume&) = default;
};

// What the machine says of a block device ("/dev/sdb1"). Either may be empty: no device is then
// removable, and none has a label.
struct DeviceFacts {
    std::function<bool(std::string_view device)> isRemovable;
    std::function<std::string(std::string_view device)> labelOf;
};

// Which mounts count:
// - the root file system always, whatever its type (overlay in a container);
// - mounts of block devices (ext4, xfs, btrfs, vfat, exfat, ntfs, iso9660 ...) and ZFS datasets;
// - network mounts (cifs/smb3, nfs/nfs4, sshfs and other fuse network mounts);
// - a tmpfs or ramfs only under /media or /run/media, where a user puts a RAM disk; elsewhere
//   (/tmp, /run, /dev/shm) it is the system's scratch space;
// - never pseudo file systems (proc, sysfs, cgroup, devpts ...), squashfs images (snaps, live
//   media), nor anything mounted under /proc, /sys, /dev, /run (but /run/media), /boot, /etc,
//   /snap, /var/lib or /var/snap, where the system keeps its own mounts and bind-mounted files.
// A mount point mounted over keeps only its last mount. The result is sorted by mount point.
[[nodiscard]] std::vector<Volume> VolumesOf(
    const std::vector<Mount>& mounts, const DeviceFacts& facts);

// The real machine: the mounts of `table`, /sys/block/*/removable (and USB or MMC attachment),
// /dev/disk/by-label. Reads only the kernel's and udev's records, never the media themselves.
[[nodiscard]] std::vector<Volume> ReadVolumes(const MountTable& table);

// The drive box entry: the mount point; a fixed disk adds " [label]" ASCII lower-cased ("[]"
// without one); a network mount adds " " and its source ASCII lower-cased (the bracketed label
// when it has no source); a removable one nothing more.
[[nodiscard]] std::string DriveEntryText(const Volume& volume);

// The volume holding a path, by the mount table's rule (MountPointHolds) over these volumes
// alone: nullptr when none holds it (a relative path, or no root in the list).
[[nodiscard]] const Volume* VolumeOfPath(const std::vector<Volume>& volumes, std::string_view path);

// Whether the volume's file system ignores letter case in names (vfat, exfat, ntfs, iso9660 ...),
// so that two spellings of a folder name the same folder there.
[[nodiscard]] bool IgnoresLetterCase(const Volume& volume);

// udev writes a label's unsafe bytes as \xNN in /dev/disk/by-label names ("My\x20Disk").
[[nodiscard]] std::string UnescapeUdevName(std::string_view name);

} // namespace sonabel::files
