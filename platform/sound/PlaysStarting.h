#pragma once

#include "platform/files/FolderHandle.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sonabel::sound {

// The plays being started, by volume. A share's client serves one call at a time, so a sound
// read ahead that is being opened or read when a name is clicked would make the click wait
// behind it, and behind every neighbour queued after it; a preparation read ahead on a share
// waits here before each of its calls until the sounds asked for on that volume have started.
// The clicked name's own preparation never waits: the play takes it.
//
// Threading: every member may be called from any thread. Wait() blocks, on a storage worker.
class PlaysStarting : public std::enable_shared_from_this<PlaysStarting> {
public:
    // Marks a play of `name` in `folder` on the volume `mountPoint` as starting, until the
    // returned token is let go (the sound has started, or the play was dropped).
    [[nodiscard]] std::shared_ptr<void> Begin(
        std::string mountPoint, files::FolderRef folder, std::string name);
    // Waits while MustWait() says so.
    void Wait(
        const std::string& mountPoint, const files::FolderRef& folder, const std::string& name);
    // Whether a play of another name than `name` in `folder` is starting on `mountPoint`.
    [[nodiscard]] bool MustWait(
        const std::string& mountPoint, const files::FolderRef& folder, const std::string& name);

private:
    struct Play {
        std::string mountPoint;
        files::FolderRef folder;
        std::string name;
    };
    struct Token;
    void end(const Play* play);
    [[nodiscard]] bool othersStarting(const std::string& mountPoint, const files::FolderRef& folder,
        const std::string& name) const;

    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<std::unique_ptr<Play>> plays_;
};

} // namespace sonabel::sound
