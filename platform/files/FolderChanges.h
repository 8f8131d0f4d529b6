#pragma once

#include "platform/files/UniqueFd.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace sonabel::files {

// What the kernel saw happen to the names of folders being watched, learnt without a call on
// their volumes: a change made through this machine to a file (written, replaced, renamed,
// deleted, its attributes set) is noted the moment the call that made it returns. It cannot see
// a change made by another machine on a share, or through a hard link in another folder.
//
// Threading: every member may be called from any thread; nothing here waits on a volume except
// Watch, which resolves the folder once.
class FolderChanges : public std::enable_shared_from_this<FolderChanges> {
public:
    // A point in what was seen of one watched folder; the folder stays watched while any mark
    // of it is held.
    class Mark {
    public:
        // Whether `name` in the folder may have changed since the mark was taken: true for a
        // change to the name, to the folder itself, or when the kernel dropped what it saw.
        [[nodiscard]] bool MayHaveChanged(const std::string& name) const;

    private:
        friend class FolderChanges;
        struct Watch;
        std::shared_ptr<Watch> watch_;
        std::uint64_t seen_ = 0;
    };

    // Nothing is watched when the kernel gives no watcher (too many open, say).
    [[nodiscard]] static std::shared_ptr<FolderChanges> Make();

    // Starts watching the folder `dirFd` (any descriptor of it, O_PATH too) if it is not
    // already, and marks now. Nothing when the folder cannot be watched: the caller must then
    // check the file itself.
    [[nodiscard]] std::optional<Mark> Watch(int dirFd);

    // The folders being watched now.
    [[nodiscard]] std::size_t WatchedFolders();

    FolderChanges(const FolderChanges&) = delete;
    FolderChanges& operator=(const FolderChanges&) = delete;
    ~FolderChanges();

private:
    struct Folder {
        std::weak_ptr<Mark::Watch> watch;
        // The last event seen for each name; past kMaxNames the whole folder counts as changed.
        std::unordered_map<std::string, std::uint64_t> names;
        std::uint64_t wholeFolder = 0; // the folder itself moved, deleted, or too many names
    };
    static constexpr std::size_t kMaxNames = 4096;

    explicit FolderChanges(UniqueFd inotify);
    // Reads every event queued so far. The caller holds mutex_.
    void drain();
    bool mayHaveChanged(int wd, std::uint64_t since, const std::string& name);
    void unwatch(int wd);

    UniqueFd inotify_;
    std::mutex mutex_;
    std::uint64_t clock_ = 0;
    std::uint64_t droppedAt_ = 0; // the kernel's queue overflowed
    std::map<int, Folder> folders_;
};

} // namespace sonabel::files
