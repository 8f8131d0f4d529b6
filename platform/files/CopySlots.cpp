/*
 * Hands out one slot per destination volume: Take maps the destination to its mount point, waits
 * until no slot holds that volume, records it and returns a Slot sharing the Busy record, whose
 * destructor erases the volume and wakes every waiter.
 */
#include "platform/files/CopySlots.h"

namespace sonabel::files {

CopySlots::CopySlots(const MountTable& mounts)
    : mounts_(mounts)
{ }

CopySlots::Slot::Slot(std::shared_ptr<Busy> busy, std::string volume)
    : busy_(std::move(busy))
    , volume_(std::move(volume))
{ }

CopySlots::Slot::~Slot()
{
    {
        const std::lock_guard lock(busy_->mutex);
        busy_->volumes.erase(volume_);
    }
    busy_->freed.notify_all();
}

std::unique_ptr<CopySlots::Slot> CopySlots::Take(
    const std::string& destination, std::chrono::milliseconds wait)
{
    std::string volume = mounts_.MountPointOf(destination);
    std::unique_lock lock(busy_->mutex);
    // The predicate is checked again after each wake, so a wake for another volume keeps waiting;
    // false means the wait ran out while still busy.
    if (!busy_->freed.wait_for(lock, wait, [&] { return busy_->volumes.count(volume) == 0; }))
        return nullptr;
    busy_->volumes.insert(volume);
    return std::make_unique<Slot>(busy_, std::move(volume));
}

int CopySlots::Running()
{
    const std::lock_guard lock(busy_->mutex);
    return static_cast<int>(busy_->volumes.size());
}

} // namespace sonabel::files
