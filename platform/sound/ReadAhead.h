#pragma once

#include "platform/files/FolderHandle.h"
#include "platform/files/RequestTicket.h"
#include "platform/sound/PreparedSound.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sonabel::sound {

// The sounds read ahead of the user: the few names they are likely to ask for next, prepared
// on their volume's storage worker so that asking for one starts it from memory.
//
// Bound: at most kMaxSounds sounds, each holding at most kPrimeBytes of decoded frames and one
// file block (FileBlocks::kWholeFileBytes at most): under 4 MiB in all. Nothing is read for a
// name the window did not name.
//
// Threading: every member may be called from any thread. Take() may wait for a preparation
// already running, so it is called on a storage worker, never on the GUI thread. A sound let go
// is destroyed on a storage worker too: closing a file can wait on its volume.
class ReadAhead : public std::enable_shared_from_this<ReadAhead> {
public:
    static constexpr std::size_t kMaxSounds = 3;

    // Runs a job for `folder`'s volume on a storage worker, unless the ticket has gone stale
    // by its turn: the preparations, and letting go of sounds (with a ticket that never goes
    // stale).
    using Submit = std::function<void(
        const files::FolderRef& folder, files::RequestTicket ticket, std::function<void()> job)>;
    // Opens and decodes the beginning of `name` in `folder`; blocks on the volume.
    using Prepare = std::function<std::unique_ptr<PreparedSound>(
        const files::FolderRef& folder, const std::string& name)>;

    ReadAhead(Submit submit, Prepare prepare);

    // Marks `name` as the one a play is about to take, so that a Want() for its neighbours,
    // which comes before the play's worker gets to Take(), keeps it. Never waits.
    void Claim(const files::FolderRef& folder, const std::string& name);
    // Prepares the first kMaxSounds of `names` that are not prepared yet, nearest first, and
    // lets go of every other but the claimed one. While that one is held it takes a place of
    // the kMaxSounds; the last name wanted is prepared once it has been taken.
    void Want(const files::FolderRef& folder, const std::vector<std::string>& names);
    // The prepared sound of `name`, taken out; waits for one being prepared right now, and
    // gives nothing for one not started yet (its preparation is dropped: the caller opens the
    // file itself sooner than the queue would). Either way `name` is not prepared again until a
    // later Want() names it.
    [[nodiscard]] std::unique_ptr<PreparedSound> Take(
        const files::FolderRef& folder, const std::string& name);
    void Clear();
    // The memory held by the sounds prepared now.
    [[nodiscard]] std::size_t HeldBytes();

private:
    struct Entry {
        enum class State { Queued, Running, Ready };
        files::FolderRef folder;
        std::string name;
        State state = State::Queued;
        files::RequestClock clock; // a new ticket makes its queued preparation stale
        std::unique_ptr<PreparedSound> sound;
        bool claimed = false;
    };
    using EntryRef = std::shared_ptr<Entry>;

    // Adds entries for the names wanted that are not held yet while there is room; the caller
    // holds mutex_ and starts their preparation once it no longer does.
    std::vector<EntryRef> fill();
    void prepare(const EntryRef& entry);
    // Takes `entry` out of the list; the caller holds mutex_ and lets go of what it returns
    // with letGo() once it no longer does.
    std::unique_ptr<PreparedSound> remove(const EntryRef& entry);
    void letGo(const files::FolderRef& folder, std::unique_ptr<PreparedSound> sound);

    const Submit submit_;
    const Prepare prepare_;
    std::mutex mutex_;
    std::condition_variable prepared_;
    std::vector<EntryRef> entries_;
    files::FolderRef wantedFolder_;
    std::vector<std::string> wanted_; // at most kMaxSounds, nearest first
};

} // namespace sonabel::sound
