/*
 * Turns the mount table into the volumes a drive box shows: each mount is filtered by its file
 * system type and mount point, then given a kind (network, removable or fixed) and, for a fixed
 * block device, a label. VolumesOf does this over any DeviceFacts, so it needs no real machine;
 * ReadVolumes supplies the real facts from /sys and /dev/disk/by-label, reading the labels once
 * per call. DriveEntryText, VolumeOfPath and IgnoresLetterCase then work on the resulting list.
 */
#include "platform/files/Volumes.h"

#include "core/CodePage.h"
#include "platform/files/HexEscapes.h"
#include "platform/files/UniqueFd.h"

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

namespace sonabel::files {
namespace {

using namespace std::string_view_literals;

// A mount of one of these types is kept whatever its source, and it becomes a Network volume even
// when its source is a /dev/ path.
constexpr std::array kNetworkTypes {
    "cifs"sv,
    "smb3"sv,
    "smbfs"sv,
    "nfs"sv,
    "nfs4"sv,
    "ncpfs"sv,
    "afs"sv,
    "ceph"sv,
    "glusterfs"sv,
    "davfs"sv,
    "fuse.sshfs"sv,
    "fuse.rclone"sv,
    "fuse.davfs2"sv,
    "fuse.s3fs"sv,
    "fuse.glusterfs"sv,
};
// Kept although their source is no block device.
constexpr std::array kDatasetTypes { "zfs"sv };
// Kept only under a user media tree; elsewhere VolumeOf drops them because their source is no
// block device.
constexpr std::array kRamDiskTypes { "tmpfs"sv, "ramfs"sv };
// Read-only software images: snaps, live media.
constexpr std::array kImageTypes { "squashfs"sv };
// /run/media lies inside /run, so VolumeOf tests kUserMediaTrees after this list to keep it.
constexpr std::array kSystemTrees {
    "/proc"sv,
    "/sys"sv,
    "/dev"sv,
    "/run"sv,
    "/boot"sv,
    "/etc"sv,
    "/snap"sv,
    "/var/lib"sv,
    "/var/snap"sv,
};
constexpr std::array kUserMediaTrees { "/media"sv, "/run/media"sv };
// Read only by IgnoresLetterCase.
constexpr std::array kCaseIgnoringTypes {
    "vfat"sv,
    "msdos"sv,
    "umsdos"sv,
    "exfat"sv,
    "ntfs"sv,
    "ntfs3"sv,
    "iso9660"sv,
};

// Linear scan; the sets have at most fifteen entries.
template <std::size_t N>
bool IsOneOf(std::string_view value, const std::array<std::string_view, N>& set)
{
    for (std::string_view item : set) {
        if (item == value)
            return true;
    }
    return false;
}

// True when MountPointHolds says any of `folders` holds `path`.
template <std::size_t N>
bool IsInsideAny(std::string_view path, const std::array<std::string_view, N>& folders)
{
    for (std::string_view folder : folders) {
        if (MountPointHolds(folder, path))
            return true;
    }
    return false;
}

// The root skips every filter. Otherwise the tests run in order: system trees, then images, then
// the mount must be network, block, user RAM disk or dataset. Example: tmpfs on /run/media/u/ram
// is in /run but also in /run/media, so it passes; it is no image and no block device, but it is a
// user RAM disk, so it is kept as Fixed. tmpfs on /tmp fails the last test and is dropped.
std::optional<Volume> VolumeOf(const Mount& mount, const DeviceFacts& facts)
{
    const bool isRoot = mount.mountPoint == "/";
    const bool isNetwork = IsOneOf(mount.fsType, kNetworkTypes);
    if (!isRoot) {
        if (IsInsideAny(mount.mountPoint, kSystemTrees)
            && !IsInsideAny(mount.mountPoint, kUserMediaTrees))
            return std::nullopt;
        if (IsOneOf(mount.fsType, kImageTypes))
            return std::nullopt;
        const bool isBlockDevice = mount.source.starts_with("/dev/");
        const bool isUserRamDisk = IsOneOf(mount.fsType, kRamDiskTypes)
            && IsInsideAny(mount.mountPoint, kUserMediaTrees);
        if (!isNetwork && !isBlockDevice && !isUserRamDisk && !IsOneOf(mount.fsType, kDatasetTypes))
            return std::nullopt;
    }
    Volume volume {
        .mountPoint = mount.mountPoint,
        .kind = VolumeKind::Fixed,
        .label = {},
        .source = mount.source,
        .fsType = mount.fsType,
    };
    // Network wins over removable. A removable volume gets no label, and only a fixed /dev/ source
    // asks for one. An empty function in DeviceFacts just skips its branch.
    if (isNetwork) {
        volume.kind = VolumeKind::Network;
    } else if (facts.isRemovable && mount.source.starts_with("/dev/")
        && facts.isRemovable(mount.source)) {
        volume.kind = VolumeKind::Removable;
    } else if (facts.labelOf && mount.source.starts_with("/dev/")) {
        volume.label = facts.labelOf(mount.source);
    }
    return volume;
}

// --- The real machine -------------------------------------------------------------------------

std::string ReadWholeFile(const char* path)
{
    std::string text;
    // An open failure gives "", a read error keeps what was read before it.
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return text;
    std::array<char, 16384> buffer {};
    while (true) {
        // 0 is end of file and a negative count an error; both end the loop.
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count <= 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return text;
}

std::string RealPath(const std::string& path)
{
    struct FreeDeleter {
        void operator()(char* p) const { std::free(p); }
    };
    // realpath with a null buffer allocates with malloc, hence free; a path that cannot be
    // resolved gives "".
    const std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
    return resolved ? std::string(resolved.get()) : std::string();
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // A path without a slash is its own base name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// /sys/block/<disk>/removable says it for the whole disk; a partition asks its disk. Many USB
// sticks and card readers report 0 there, so a disk attached through USB counts as removable too.
bool DeviceIsRemovable(std::string_view device)
{
    // Resolves a link such as a /dev/disk alias to the device node itself.
    const std::string node = RealPath(std::string(device));
    if (node.empty())
        return false;
    std::string sysPath = RealPath("/sys/class/block/" + BaseName(node));
    if (sysPath.empty())
        return false;
    struct stat st { };
    // Only a partition's sysfs folder has a "partition" file; its parent is the disk, e.g.
    // .../block/sdb/sdb1 becomes .../block/sdb.
    if (::stat((sysPath + "/partition").c_str(), &st) == 0)
        sysPath = sysPath.substr(0, sysPath.rfind('/'));
    if (ReadWholeFile((sysPath + "/removable").c_str()).starts_with('1'))
        return true;
    // Counts a disk whose resolved sysfs path runs through a "/usb" folder.
    return sysPath.find("/usb") != std::string::npos;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

std::map<std::string, std::string> ReadLabels()
{
    std::map<std::string, std::string> labels;
    const std::string folder = "/dev/disk/by-label";
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return labels;
    // Skips ".", ".." and any other dot name.
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        // Keyed by resolved node, so a lookup through any alias of the device finds it; emplace
        // keeps the first label when two names lead to one node.
        const std::string node = RealPath(folder + '/' + entry->d_name);
        if (!node.empty())
            labels.emplace(node, UnescapeUdevName(entry->d_name));
    }
    return labels;
}

} // namespace

std::string UnescapeUdevName(std::string_view name)
{
    return UnescapeHexBytes(name, "\\x");
}

std::vector<Volume> VolumesOf(const std::vector<Mount>& mounts, const DeviceFacts& facts)
{
    // Keyed by mount point: a later mount over the same point hides the earlier one, and the map
    // keeps the points sorted.
    std::map<std::string, std::optional<Volume>> byMountPoint;
    // A later mount on the same point overwrites the entry even with nullopt, so an excluded mount
    // over a kept one hides it.
    for (const Mount& mount : mounts)
        byMountPoint[mount.mountPoint] = VolumeOf(mount, facts);
    std::vector<Volume> volumes;
    for (auto& [mountPoint, volume] : byMountPoint) {
        if (volume)
            volumes.push_back(std::move(*volume));
    }
    return volumes;
}

std::vector<Volume> ReadVolumes(const MountTable& table)
{
    // Captured by reference in labelOf, which is used only within this call.
    const std::map<std::string, std::string> labels = ReadLabels();
    const DeviceFacts facts {
        .isRemovable = DeviceIsRemovable,
        .labelOf =
            [&labels](std::string_view device) {
                // Resolved the same way as the map's keys.
                const auto found = labels.find(RealPath(std::string(device)));
                return found == labels.end() ? std::string() : found->second;
            },
    };
    return VolumesOf(table.Mounts(), facts);
}

std::string DriveEntryText(const Volume& volume)
{
    std::string text = volume.mountPoint;
    // A network volume with no source falls through to the fixed text. Example: a fixed /home
    // labelled "Data" gives "/home [data]".
    switch (volume.kind) {
    case VolumeKind::Removable:
        break;
    case VolumeKind::Network:
        if (!volume.source.empty()) {
            text += ' ';
            text += core::AsciiLower(volume.source);
            break;
        }
        [[fallthrough]];
    case VolumeKind::Fixed:
        text += " [";
        text += core::AsciiLower(volume.label);
        text += ']';
        break;
    }
    return text;
}

const Volume* VolumeOfPath(const std::vector<Volume>& volumes, std::string_view path)
{
    const Volume* best = nullptr;
    for (const Volume& volume : volumes) {
        if (!MountPointHolds(volume.mountPoint, path))
            continue;
        // The longest holding mount point wins: for /home/u, "/home" beats "/".
        if (best == nullptr || volume.mountPoint.size() > best->mountPoint.size())
            best = &volume;
    }
    return best;
}

bool IgnoresLetterCase(const Volume& volume)
{
    return IsOneOf(volume.fsType, kCaseIgnoringTypes);
}

} // namespace sonabel::files
