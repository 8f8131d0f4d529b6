#pragma once

#include "app/SoundModule.h"
#include "forms/SoundRequests.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sonabel::app {

// The window's sound while the sound module loads behind it: requests made before the module
// is there wait in a queue, in order, and are handed to the module's sound as soon as it is
// made; later ones go straight to it. A play made before anything began the load begins it;
// read-ahead waits for it, and a stop or a forgetting of read-ahead with nothing before it is
// no request at all. When the module cannot be loaded the window plays nothing, every play
// reports that it did not start, and one line on `complaints` says why.
//
// Threading: requests come from any thread and never wait for the load; the load and the
// queued requests run on a thread of the proxy's own, which the destructor joins (a load
// takes milliseconds and cannot hang on a volume). The queue is handed on by that thread with
// no lock held, so a request arriving meanwhile joins the queue's end rather than overtaking
// it.
class SoundProxy final : public forms::SoundRequests {
public:
    using Loader = std::function<LoadedSound()>;
    enum class State { NotStarted, Loading, Loaded, Failed };

    explicit SoundProxy(Loader load, std::FILE* complaints = stderr);
    ~SoundProxy() override;
    SoundProxy(const SoundProxy&) = delete;
    SoundProxy& operator=(const SoundProxy&) = delete;

    // Begins loading, unless a request or an earlier call already did.
    void StartLoading();
    // Waits until the load has ended, with its queue handed on, and tells how; NotStarted when
    // nothing began it.
    State WaitForLoad();

    files::PendingRef<forms::PlayStart> Play(
        const files::FolderRef& folder, const std::string& name) override;
    void Prepare(const files::FolderRef& folder, std::vector<std::string> names) override;
    void DropPrepared() override;
    void Stop() override;

private:
    struct Queued {
        std::function<void(forms::SoundRequests&)> hand; // to the module's sound, in turn
        std::function<void()> drop; // when there will be no sound; may be empty
    };

    // What a request made before the load asks of it.
    enum class Urgency {
        StartsTheLoad, // a play: it must not wait for a paint that may be late
        WaitsForTheLoad, // read-ahead: worth doing once the module is there anyway
        UndoesOnly, // a stop or a drop: with nothing asked before it, there is nothing to undo
    };
    // The module's sound when requests may go straight to it, else nullptr after queueing
    // `request` (or dropping it when the load failed or there is nothing for it to undo).
    forms::SoundRequests* forwardOrQueue(Queued request, Urgency urgency);
    void startLocked();
    void load();

    Loader load_;
    std::FILE* complaints_;
    std::mutex mutex_;
    std::condition_variable settled_;
    State state_ = State::NotStarted;
    std::deque<Queued> queue_;
    std::unique_ptr<forms::SoundRequests> sound_; // set once, before state_ becomes Loaded
    std::thread loader_;
};

} // namespace sonabel::app
