#include "platform/files/CopyJob.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace sonabel::files {

namespace {

// How long a new copy waits for its volume's slot: long enough for a copy that was just
// cancelled between chunks to end, short enough that a refusal is prompt.
constexpr std::chrono::milliseconds kSlotWait { 50 };

} // namespace

struct CopyJob::Shared {
    CopyControl control;
    std::atomic<std::uint64_t> done { 0 };
    std::atomic<std::uint64_t> total { 0 };

    mutable std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    CopyResult result;
    std::function<void()> onFinished; // cleared by the job when it goes

    void Finish(CopyResult r)
    {
        const std::lock_guard lock(mutex);
        result = r;
        finished = true;
        ended.notify_all();
        // Under the lock, so a job being destroyed either clears it first or waits for it.
        if (onFinished)
            onFinished();
    }
};

CopyJob::CopyJob(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared))
{ }

std::unique_ptr<CopyJob> CopyJob::Start(CopySlots& slots, FolderRef sourceFolder, std::string name,
    std::string destination, FailIfExists failIfExists, std::function<void()> onFinished)
{
    auto shared = std::make_shared<Shared>();
    std::unique_ptr<CopyJob> job(new CopyJob(shared));
    std::unique_ptr<CopySlots::Slot> slot = slots.Take(destination, kSlotWait);
    if (!slot) {
        shared->result = { CopyStatus::VolumeBusy, EBUSY };
        shared->finished = true;
        return job;
    }
    shared->onFinished = std::move(onFinished);
    Shared* state = shared.get();
    shared->control.onProgress = [state](std::uint64_t done, std::uint64_t total) {
        state->total.store(total, std::memory_order_relaxed);
        state->done.store(done, std::memory_order_relaxed);
    };
    job->thread_ = std::thread(
        [shared, folder = std::move(sourceFolder), name = std::move(name),
            destination = std::move(destination), failIfExists, slot = std::move(slot)]() mutable {
            const CopyResult result = folder
                ? CopyFile(folder->fd(), name, destination, failIfExists, &shared->control)
                : CopyResult { CopyStatus::SourceMissing, ENOENT };
            folder.reset();
            // Given back before the end is told, so a copy started right after it is never refused.
            slot.reset();
            shared->Finish(result);
        });
    return job;
}

CopyJob::~CopyJob()
{
    if (!thread_.joinable())
        return;
    bool finished = false;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->onFinished = nullptr;
        finished = shared_->finished;
    }
    if (finished) {
        thread_.join();
        return;
    }
    shared_->control.Cancel();
    thread_.detach();
}

bool CopyJob::WaitFor(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(shared_->mutex);
    return shared_->ended.wait_for(lock, timeout, [this] { return shared_->finished; });
}

bool CopyJob::Finished() const
{
    const std::lock_guard lock(shared_->mutex);
    return shared_->finished;
}

CopyResult CopyJob::Result() const
{
    const std::lock_guard lock(shared_->mutex);
    return shared_->result;
}

CopyProgress CopyJob::Progress() const
{
    return { shared_->done.load(std::memory_order_relaxed),
        shared_->total.load(std::memory_order_relaxed) };
}

bool CopyJob::Cancel()
{
    return shared_->control.Cancel();
}

} // namespace sonabel::files
