#include "platform/files/FolderChanges.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace sonabel::files {

// Every way a name can come to mean other bytes: written, replaced by a rename, renamed away,
// deleted, created anew, its times or mode set (which the stamp of a prepared file includes).
constexpr std::uint32_t kNameEvents
    = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE;
// The folder itself gone or moved, or its volume unmounted: nothing in it can be vouched for.
constexpr std::uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

struct FolderChanges::Mark::Watch {
    std::weak_ptr<FolderChanges> owner;
    int wd = -1;
    ~Watch()
    {
        if (const std::shared_ptr<FolderChanges> changes = owner.lock())
            changes->unwatch(wd);
    }
};

std::shared_ptr<FolderChanges> FolderChanges::Make()
{
    return std::shared_ptr<FolderChanges>(
        new FolderChanges(UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))));
}

FolderChanges::FolderChanges(UniqueFd inotify)
    : inotify_(std::move(inotify))
{ }

FolderChanges::~FolderChanges() = default;

std::optional<FolderChanges::Mark> FolderChanges::Watch(int dirFd)
{
    if (!inotify_ || dirFd < 0)
        return std::nullopt;
    // The descriptor may be O_PATH; its /proc link reaches the same folder without a lookup.
    const std::string path = "/proc/self/fd/" + std::to_string(dirFd);
    std::lock_guard lock(mutex_);
    const int wd = ::inotify_add_watch(
        inotify_.get(), path.c_str(), kNameEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (wd < 0)
        return std::nullopt;
    // What was queued before now belongs to the past of the mark.
    drain();
    Folder& folder = folders_[wd];
    std::shared_ptr<Mark::Watch> watch = folder.watch.lock();
    if (!watch) {
        watch = std::make_shared<Mark::Watch>();
        watch->owner = weak_from_this();
        watch->wd = wd;
        folder.watch = watch;
        folder.names.clear();
    }
    Mark mark;
    mark.watch_ = std::move(watch);
    mark.seen_ = clock_;
    return mark;
}

bool FolderChanges::Mark::MayHaveChanged(const std::string& name) const
{
    const std::shared_ptr<FolderChanges> owner = watch_ ? watch_->owner.lock() : nullptr;
    return !owner || owner->mayHaveChanged(watch_->wd, seen_, name);
}

bool FolderChanges::mayHaveChanged(int wd, std::uint64_t since, const std::string& name)
{
    std::lock_guard lock(mutex_);
    drain();
    if (droppedAt_ > since)
        return true;
    const auto folder = folders_.find(wd);
    if (folder == folders_.end() || folder->second.wholeFolder > since)
        return true;
    const auto seen = folder->second.names.find(name);
    return seen != folder->second.names.end() && seen->second > since;
}

std::size_t FolderChanges::WatchedFolders()
{
    std::lock_guard lock(mutex_);
    std::size_t watched = 0;
    for (const auto& [wd, folder] : folders_)
        watched += folder.watch.expired() ? 0 : 1;
    return watched;
}

void FolderChanges::unwatch(int wd)
{
    std::lock_guard lock(mutex_);
    const auto folder = folders_.find(wd);
    // Watched again since the last mark went: the new watch owns it now.
    if (folder == folders_.end() || !folder->second.watch.expired())
        return;
    folders_.erase(folder);
    (void)::inotify_rm_watch(inotify_.get(), wd);
}

void FolderChanges::drain()
{
    alignas(inotify_event) std::array<char, 16384> buffer;
    for (;;) {
        const ssize_t got = ::read(inotify_.get(), buffer.data(), buffer.size());
        if (got <= 0)
            return; // EAGAIN: all read
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* name = buffer.data() + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            const std::uint64_t now = ++clock_;
            if (event.mask & IN_Q_OVERFLOW) {
                droppedAt_ = now;
                continue;
            }
            const auto folder = folders_.find(event.wd);
            if (folder == folders_.end())
                continue;
            if ((event.mask & kFolderEvents) || event.len == 0) {
                folder->second.wholeFolder = now;
                continue;
            }
            if ((event.mask & kNameEvents) == 0)
                continue;
            auto& names = folder->second.names;
            if (names.size() >= kMaxNames && names.find(name) == names.end()) {
                names.clear();
                folder->second.wholeFolder = now;
                continue;
            }
            names[std::string(name)] = now;
        }
    }
}

} // namespace sonabel::files
