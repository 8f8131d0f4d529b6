/*
 * Keeps a mutex-guarded list of plays being started and lets storage workers block until no other
 * name on their volume is starting. Begin adds a Play and returns a token whose destruction calls
 * end, which erases that Play and wakes every waiter. Wait and MustWait both judge othersStarting
 * under the same mutex. Each token holds a shared_ptr to the gate, so the gate outlives its last
 * token.
 */
#include "platform/sound/PlaysStarting.h"

#include <algorithm>

namespace sonabel::sound {

// Holds the gate alive: a job dropped after the service has gone still ends its play.
struct PlaysStarting::Token {
    std::shared_ptr<PlaysStarting> gate;
    const Play* play;
    ~Token() { gate->end(play); }
};

std::shared_ptr<void> PlaysStarting::Begin(
    std::string mountPoint, files::FolderRef folder, std::string name)
{
    auto play = std::make_unique<Play>(
        Play { std::move(mountPoint), std::move(folder), std::move(name) });
    // shared_from_this needs this object to be owned by a shared_ptr already.
    auto token = std::make_shared<Token>(Token { shared_from_this(), play.get() });
    std::lock_guard lock(mutex_);
    plays_.push_back(std::move(play));
    return token;
}

void PlaysStarting::end(const Play* play)
{
    {
        std::lock_guard lock(mutex_);
        std::erase_if(
            plays_, [play](const std::unique_ptr<Play>& held) { return held.get() == play; });
    }
    // Notified after the lock is released, so woken waiters can take it at once.
    ended_.notify_all();
}

bool PlaysStarting::othersStarting(
    const std::string& mountPoint, const files::FolderRef& folder, const std::string& name) const
{
    return std::any_of(plays_.begin(), plays_.end(), [&](const std::unique_ptr<Play>& play) {
        // A play of the very same folder and name never counts, so a sound's own preparation never
        // waits for itself.
        return play->mountPoint == mountPoint && !(play->folder == folder && play->name == name);
    });
}

void PlaysStarting::Wait(
    const std::string& mountPoint, const files::FolderRef& folder, const std::string& name)
{
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return !othersStarting(mountPoint, folder, name); });
}

bool PlaysStarting::MustWait(
    const std::string& mountPoint, const files::FolderRef& folder, const std::string& name)
{
    std::lock_guard lock(mutex_);
    return othersStarting(mountPoint, folder, name);
}

} // namespace sonabel::sound
