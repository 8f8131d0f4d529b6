#include "platform/files/MountTable.h"

#include <fcntl.h>
#include <libmount.h>
#include <poll.h>

namespace sonabel::files {
namespace {

struct TableDeleter {
    void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct IterDeleter {
    void operator()(libmnt_iter* iter) const { mnt_free_iter(iter); }
};

std::string Text(const char* field)
{
    return field ? std::string(field) : std::string();
}

// libmount skips a line it cannot parse and goes on with the next, so a table it reads only
// in part still gives every mount it could make out.
std::vector<Mount> ReadMounts(const std::string& path)
{
    std::vector<Mount> mounts;
    const std::unique_ptr<libmnt_table, TableDeleter> table(mnt_new_table());
    const std::unique_ptr<libmnt_iter, IterDeleter> iter(mnt_new_iter(MNT_ITER_FORWARD));
    if (!table || !iter || mnt_table_parse_file(table.get(), path.c_str()) != 0)
        return mounts;
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
        std::string mountPoint = Text(mnt_fs_get_target(fs));
        if (mountPoint.empty() || mountPoint.front() != '/')
            continue;
        mounts.push_back(
            { std::move(mountPoint), Text(mnt_fs_get_fstype(fs)), Text(mnt_fs_get_source(fs)) });
    }
    return mounts;
}

} // namespace

bool MountPointHolds(std::string_view mountPoint, std::string_view path)
{
    if (path.empty() || path.front() != '/' || mountPoint.empty())
        return false;
    if (mountPoint == "/")
        return true;
    if (!path.starts_with(mountPoint))
        return false;
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

// The watch is opened before the first read, so a change that comes between the two is
// flagged and read again rather than missed.
MountTable::MountTable(std::string mountinfoPath)
    : path_(std::move(mountinfoPath))
    , watch_(::open(path_.c_str(), O_RDONLY | O_CLOEXEC))
{ }

MountTable::Snapshot MountTable::Current() const
{
    std::lock_guard lock(mutex_);
    pollfd change { watch_.get(), POLLPRI, 0 };
    // poll() takes the flag down as it reports it.
    const bool changed = watch_ && ::poll(&change, 1, 0) > 0 && (change.revents & POLLPRI) != 0;
    if (!mounts_ || changed)
        mounts_ = std::make_shared<const std::vector<Mount>>(ReadMounts(path_));
    return mounts_;
}

std::optional<Mount> MountTable::MountOf(std::string_view path) const
{
    const Snapshot mounts = Current();
    const Mount* best = nullptr;
    // A mount point mounted over is listed once a mount, the last on top: that one holds it.
    for (const Mount& mount : *mounts) {
        if (MountPointHolds(mount.mountPoint, path)
            && (!best || mount.mountPoint.size() >= best->mountPoint.size()))
            best = &mount;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

std::string MountTable::MountPointOf(std::string_view path) const
{
    std::optional<Mount> mount = MountOf(path);
    return mount ? std::move(mount->mountPoint) : std::string();
}

std::vector<Mount> MountTable::Mounts() const
{
    return *Current();
}

} // namespace sonabel::files
