/*
 * Carries out the proxy. Each request goes through forwardOrQueue, which, under mutex_, returns
 * the module's sound for a direct call, queues a hand and drop pair, or drops the request. The
 * loader thread runs load_, and then either runs every queued drop after marking Failed, or stores
 * sound_ and hands the queue on one request at a time, marking Loaded only once the queue is
 * empty. WaitForLoad blocks on settled_ until the state is no longer Loading.
 */
#include "app/SoundProxy.h"

#include <string>
#include <utility>

namespace sonabel::app {

SoundProxy::SoundProxy(Loader load, std::FILE* complaints)
    : load_(std::move(load))
    , complaints_(complaints)
{ }

SoundProxy::~SoundProxy()
{
    // The thread is joinable only when a load began; joining keeps `this`, which the thread uses,
    // alive until the load and its queue are done.
    if (loader_.joinable())
        loader_.join();
}

void SoundProxy::StartLoading()
{
    std::lock_guard lock(mutex_);
    startLocked();
}

void SoundProxy::startLocked()
{
    // Runs at most once, whichever of StartLoading or a play gets here first.
    if (state_ != State::NotStarted)
        return;
    state_ = State::Loading;
    loader_ = std::thread([this] { load(); });
}

SoundProxy::State SoundProxy::WaitForLoad()
{
    std::unique_lock lock(mutex_);
    // Returns at once for NotStarted, Loaded or Failed; the predicate also guards against spurious
    // wakeups.
    settled_.wait(lock, [this] { return state_ != State::Loading; });
    return state_;
}

void SoundProxy::load()
{
    LoadedSound loaded = load_();
    if (!loaded.sound) {
        if (complaints_) {
            const std::string line = "sonabel: no sound: " + loaded.error + '\n';
            std::fwrite(line.data(), 1, line.size(), complaints_);
            std::fflush(complaints_);
        }
        std::deque<Queued> dropped;
        {
            std::lock_guard lock(mutex_);
            state_ = State::Failed;
            // The queue is taken under the lock but its drops run outside it, since a drop's
            // callback may make a new request, and that would otherwise block on mutex_.
            dropped.swap(queue_);
        }
        settled_.notify_all();
        for (Queued& request : dropped)
            if (request.drop)
                request.drop();
        return;
    }
    forms::SoundRequests* sound = nullptr;
    {
        std::lock_guard lock(mutex_);
        sound_ = std::move(loaded.sound);
        sound = sound_.get();
    }
    // Handed on one at a time with the lock released: the module's sound may answer a play at
    // once, and whatever the answer sets off may make the next request.
    for (;;) {
        Queued request;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                // Loaded is set only while the lock shows an empty queue, so a request made during
                // the hand-on still sees Loading and queues behind the others, never overtaking
                // them.
                state_ = State::Loaded;
                break;
            }
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        request.hand(*sound);
    }
    settled_.notify_all();
}

forms::SoundRequests* SoundProxy::forwardOrQueue(Queued request, Urgency urgency)
{
    std::function<void()> drop;
    {
        std::lock_guard lock(mutex_);
        switch (state_) {
        case State::Loaded:
            // The pointer is used after the lock is released; sound_ is not replaced once it is
            // set.
            return sound_.get();
        case State::Failed:
            drop = std::move(request.drop);
            break;
        case State::NotStarted:
            // The window stops and forgets read-ahead as it builds its list, before its first
            // paint: loading the sound stack for those would put it back in front of the paint.
            if (urgency == Urgency::UndoesOnly && queue_.empty())
                return nullptr;
            // A read-ahead is queued without starting the load. A stop or a drop is queued when
            // something waits before it, so it still follows that request.
            queue_.push_back(std::move(request));
            if (urgency == Urgency::StartsTheLoad)
                startLocked();
            return nullptr;
        case State::Loading:
            queue_.push_back(std::move(request));
            return nullptr;
        }
    }
    if (drop)
        drop();
    return nullptr;
}

files::PendingRef<forms::PlayStart> SoundProxy::Play(
    const files::FolderRef& folder, const std::string& name)
{
    // The returned pending is filled either by the module's answer, mapped across, or by a default
    // PlayStart when the load fails.
    auto started = files::MakePending<forms::PlayStart>();
    Queued request {
        [folder, name, started](forms::SoundRequests& sound) {
            files::MapPendingInto(sound.Play(folder, name), started,
                [](const forms::PlayStart& start) { return start; });
        },
        [started] { started->Set(forms::PlayStart {}); },
    };
    if (forms::SoundRequests* sound = forwardOrQueue(std::move(request), Urgency::StartsTheLoad))
        return sound->Play(folder, name);
    return started;
}

void SoundProxy::Prepare(const files::FolderRef& folder, std::vector<std::string> names)
{
    // The names are moved into the queue only when the request waits there.
    auto waiting = std::make_shared<std::vector<std::string>>(std::move(names));
    Queued request { [folder, waiting](forms::SoundRequests& sound) {
                        sound.Prepare(folder, std::move(*waiting));
                    },
        {} };
    // When the sound is already there the queued lambda is discarded unused, and the names go
    // straight from the shared vector.
    if (forms::SoundRequests* sound = forwardOrQueue(std::move(request), Urgency::WaitsForTheLoad))
        sound->Prepare(folder, std::move(*waiting));
}

void SoundProxy::DropPrepared()
{
    if (forms::SoundRequests* sound
        = forwardOrQueue({ [](forms::SoundRequests& queued) { queued.DropPrepared(); }, {} },
            Urgency::UndoesOnly))
        sound->DropPrepared();
}

void SoundProxy::Stop()
{
    if (forms::SoundRequests* sound = forwardOrQueue(
            { [](forms::SoundRequests& queued) { queued.Stop(); }, {} }, Urgency::UndoesOnly))
        sound->Stop();
}

} // namespace sonabel::app
