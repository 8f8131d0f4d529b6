#pragma once

#include "platform/files/MountTable.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace sonabel::files {

// One slot per destination volume (mount point) for the copies: a copy runs only while it
// holds its volume's slot (see CopyJob for why one is all a volume needs).
//
// Threading: every member may be called from any thread. A slot is given back when the copy
// that holds it ends, which for an abandoned copy may be long after its owner, and the slots
// themselves, have gone: the record of busy volumes is shared with the slots held.
class CopySlots {
    struct Busy;

public:
    // Volumes are the mount points of `mounts`, which must outlive the slots.
    explicit CopySlots(const MountTable& mounts);
    CopySlots(const CopySlots&) = delete;
    CopySlots& operator=(const CopySlots&) = delete;

    // A held slot; destroying it gives the volume back.
    class Slot {
    public:
        Slot(std::shared_ptr<Busy> busy, std::string volume);
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        std::shared_ptr<Busy> busy_;
        std::string volume_;
    };

    // The slot of the volume that holds `destination`, waiting at most `wait` for a copy
    // there to end; nullptr when it is still busy then.
    [[nodiscard]] std::unique_ptr<Slot> Take(
        const std::string& destination, std::chrono::milliseconds wait);
    // Copies that hold a slot, abandoned ones included.
    [[nodiscard]] int Running();

private:
    struct Busy {
        std::mutex mutex;
        std::condition_variable freed;
        std::set<std::string> volumes;
    };

    const MountTable& mounts_;
    const std::shared_ptr<Busy> busy_ = std::make_shared<Busy>();
};

} // namespace sonabel::files
