#pragma once

#include "platform/files/Pending.h"
#include "platform/files/RequestTicket.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace sonabel::files {

// What a job does to its volume: Browse for the short calls (folder reads, the current
// directory, a header, a delete); Stream for reading a sound's data, which may take as long as
// the sound lasts and must not hold up a folder read on the same volume; ReadAhead for
// preparing the sounds the user may ask for next, which must never hold up the one they asked
// for.
enum class Lane { Browse, Stream, ReadAhead };

// The threads that make the file-system calls the window must never make itself: a volume that
// stalls (a hung network mount, a disk spinning up) then stalls one worker, never the window.
//
// Bound: at most kThreadsPerLane threads per (mount point, lane), made when a job finds every
// thread of its lane busy and kept for the run. A call stalled in the kernel cannot be
// cancelled, so its thread is abandoned to it; the second thread serves the rest of the volume
// meanwhile (one name or folder may hang while the others answer), and once both hang, later
// jobs queue. A queued job whose ticket has gone stale is dropped (on every new submission,
// and again when its turn comes), so neither threads nor queues grow with clicks on a dead
// mount: threads never exceed kThreadsPerLane x 3 lanes x the mounts in /proc/self/mountinfo.
//
// Threading: Submit() may be called from any thread. Jobs of one worker run in order. The
// object is never destroyed and its threads are never joined: nothing at exit waits on a
// worker that a dead volume holds.
class StorageWorkers {
public:
    static constexpr std::size_t kThreadsPerLane = 2;

    static StorageWorkers& Instance();
    // A set of its own, for a test. Like the shared one it must live for the rest of the run:
    // its threads are never joined, and use it until the very end.
    StorageWorkers() = default;

    // Runs job on the worker of path's volume, unless ticket is stale when its turn comes. The
    // volume is found from the mount table alone: nothing here touches the volume.
    void Submit(
        const std::string& path, Lane lane, RequestTicket ticket, std::function<void()> job);

    // The same for a job with a result, which the returned Pending receives.
    template <typename Work>
    auto Run(const std::string& path, Lane lane, RequestTicket ticket, Work work)
    {
        using Result = decltype(work());
        PendingRef<Result> pending = MakePending<Result>();
        Submit(path, lane, std::move(ticket),
            [pending, work = std::move(work)]() mutable { pending->Set(work()); });
        return pending;
    }

    [[nodiscard]] std::size_t ThreadCount();

    StorageWorkers(const StorageWorkers&) = delete;
    StorageWorkers& operator=(const StorageWorkers&) = delete;

private:
    class Worker;

    std::mutex mutex_;
    // Never erased: a worker's threads use it for the whole run.
    std::map<std::pair<std::string, Lane>, std::shared_ptr<Worker>> workers_;
};

// The mount point holding an absolute path, by the longest mount point in /proc/self/mountinfo
// that contains it; "/" when none is found, "" for a relative path.
[[nodiscard]] std::string MountPointOf(const std::string& path);

} // namespace sonabel::files
