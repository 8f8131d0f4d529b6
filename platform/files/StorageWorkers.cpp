/*
 * Runs jobs on worker threads grouped by (mount point, lane). Submit finds the mount point from
 * mounts_, then gets or creates that pair's Worker under the map's mutex and pushes the job to it.
 * Each Worker keeps a queue of ticketed jobs and starts a detached thread only when none is idle
 * and fewer than kThreadsPerLane exist. Its threads wait on a condition variable, skip jobs whose
 * ticket went stale, and end once the worker is closed and its queue is empty.
 */
#include "platform/files/StorageWorkers.h"

#include <condition_variable>
#include <deque>
#include <thread>

namespace sonabel::files {

// The threads of one (mount point, lane): one to begin with, a second when a job comes while
// every thread is busy, which is what lets a name or folder that answers be reached while
// another on the same volume hangs.
class StorageWorkers::Worker : public std::enable_shared_from_this<Worker> {
public:
    void Push(RequestTicket ticket, std::function<void()> job)
    {
        bool startThread = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return;
            // Stale jobs are dropped before the new one is queued, so repeated requests to a hung
            // volume do not pile up behind a stalled thread.
            std::erase_if(queue_, [](const Job& queued) { return !queued.ticket.Current(); });
            queue_.push_back({ std::move(ticket), std::move(job) });
            // Example: one thread busy in a job leaves idle_ 0 and threads_ 1, which is under 2,
            // so a second thread starts; with both busy, the job only queues.
            if (idle_ == 0 && threads_ < kThreadsPerLane) {
                ++threads_;
                startThread = true;
            }
        }
        // The thread's shared_ptr keeps this Worker alive while its loop runs; it is detached so
        // nothing ever waits on a call that hangs.
        if (startThread)
            std::thread([self = shared_from_this()] { self->Loop(); }).detach();
        else
            wake_.notify_one();
    }

    // Takes no more jobs; each thread ends once the queue is done.
    void Close()
    {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake_.notify_all();
    }

    [[nodiscard]] std::size_t Threads()
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    struct Job {
        RequestTicket ticket;
        std::function<void()> work;
    };

    void Loop()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                // Counted as idle only while waiting, which is how Push knows a job can be taken
                // without a new thread.
                ++idle_;
                wake_.wait(lock, [&] { return !queue_.empty() || closed_; });
                --idle_;
                // Reached only after Close with nothing left to run; jobs queued before Close
                // still run first.
                if (queue_.empty()) {
                    --threads_;
                    return;
                }
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            // Checked again because the ticket may have gone stale while the job waited in the
            // queue.
            if (job.ticket.Current())
                job.work();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool closed_ = false;
};

StorageWorkers::StorageWorkers(const MountTable& mounts)
    : mounts_(mounts)
{ }

StorageWorkers::~StorageWorkers()
{
    for (const auto& [key, worker] : workers_)
        worker->Close();
}

void StorageWorkers::Submit(
    const std::string& path, Lane lane, RequestTicket ticket, std::function<void()> job)
{
    const std::string mountPoint = mounts_.MountPointOf(path);
    std::shared_ptr<Worker> worker;
    {
        std::lock_guard lock(mutex_);
        std::shared_ptr<Worker>& slot = workers_[{ mountPoint, lane }];
        if (!slot)
            slot = std::make_shared<Worker>();
        worker = slot;
    }
    // Pushed after the map's mutex is released, so a worker's lock is never taken while that mutex
    // is held.
    worker->Push(std::move(ticket), std::move(job));
}

std::size_t StorageWorkers::ThreadCount()
{
    std::lock_guard lock(mutex_);
    std::size_t threads = 0;
    for (const auto& [key, worker] : workers_)
        threads += worker->Threads();
    return threads;
}

} // namespace sonabel::files
