#pragma once

#include "platform/files/CopyControl.h"
#include "platform/files/CopySlots.h"
#include "platform/files/FileCopy.h"
#include "platform/files/FolderHandle.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace sonabel::files {

struct CopyProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// One copy on a thread of its own, so that whoever waits for it goes on painting and answering,
// and can walk away from a copy that hangs in the kernel.
//
// Threading: the owner starts, waits for, reads, cancels and destroys the job on one thread; the
// copy runs on the job's thread and touches only the state it shares with the job and what it
// owns itself (the source folder, the names, its temporary file). A job destroyed before its
// copy ends cancels it and lets the thread go (detached): when the stalled call returns, the
// copy sees the cancel, removes its temporary, never takes the name, and tells no one.
//
// Bound: at most one copy runs per destination volume (mount point), whether its owner still
// waits for it or has abandoned it in a stalled call: it holds its volume's CopySlots slot
// until it ends, and Start refuses another copy onto that volume (CopyStatus::VolumeBusy)
// meanwhile. Keyed on the destination because a stalled
// copy is stuck either writing there or reading a dead source, and either way one slot is
// all it holds; the volumes one can copy onto are the mounts, so all copies together hold at
// most one thread per mount, however often the user tries again on a dead one. A user who
// retries on a stuck volume gets the copy-failure message at once instead of a second hang.
class CopyJob {
public:
    // Starts copying `name` from the held folder to the path `destination`, in a slot of
    // `slots`. onFinished, when given, is called on the copy's thread as the copy ends, unless
    // the job was destroyed first; it must do no more than post a note to its owner's thread.
    [[nodiscard]] static std::unique_ptr<CopyJob> Start(CopySlots& slots, FolderRef sourceFolder,
        std::string name, std::string destination, FailIfExists failIfExists,
        std::function<void()> onFinished = {});

    ~CopyJob();
    CopyJob(const CopyJob&) = delete;
    CopyJob& operator=(const CopyJob&) = delete;

    // Waits at most `timeout` for the copy to end; true when it has.
    [[nodiscard]] bool WaitFor(std::chrono::milliseconds timeout) const;
    [[nodiscard]] bool Finished() const;
    // What the copy gave; meaningful once Finished().
    [[nodiscard]] CopyResult Result() const;
    [[nodiscard]] CopyProgress Progress() const;
    // Asks the copy to stop (see CopyControl::Cancel); false when it was already too late.
    bool Cancel();

    struct Shared;

private:
    explicit CopyJob(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace sonabel::files
