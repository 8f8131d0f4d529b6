#include "platform/files/StorageWorkers.h"

#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sonabel::files {
namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string UnescapeMountPath(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool Contains(const std::string& mountPoint, const std::string& path)
{
    if (mountPoint == "/")
        return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0
        && (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

} // namespace

namespace {

// The mount points, read again only when the kernel says the table changed: it flags a change
// on an open /proc/self/mountinfo with POLLPRI, so most lookups cost one poll.
class MountTable {
public:
    std::string MountPointOf(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        Refresh();
        std::string best = "/";
        for (const std::string& mountPoint : mountPoints_)
            if (mountPoint.size() > best.size() && Contains(mountPoint, path))
                best = mountPoint;
        return best;
    }

private:
    void Refresh()
    {
        if (fd_ < 0)
            fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        pollfd watch { fd_, POLLPRI, 0 };
        if (read_ && fd_ >= 0 && ::poll(&watch, 1, 0) == 0)
            return;
        mountPoints_.clear();
        std::ifstream mountinfo("/proc/self/mountinfo");
        std::string line;
        while (std::getline(mountinfo, line)) {
            std::istringstream fields(line);
            std::string id, parent, device, root, mountPoint;
            if (fields >> id >> parent >> device >> root >> mountPoint)
                mountPoints_.push_back(UnescapeMountPath(mountPoint));
        }
        // Reading the open descriptor to its end is what clears the kernel's change flag.
        if (fd_ >= 0) {
            char buffer[4096];
            ::lseek(fd_, 0, SEEK_SET);
            while (::read(fd_, buffer, sizeof buffer) > 0) { }
        }
        read_ = true;
    }

    std::mutex mutex_;
    int fd_ = -1; // kept for the run, as the table it watches
    bool read_ = false;
    std::vector<std::string> mountPoints_;
};

} // namespace

std::string MountPointOf(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return {};
    static MountTable* const table = new MountTable; // used by workers until the very end
    return table->MountPointOf(path);
}

// The threads of one (mount point, lane): one to begin with, a second when a job comes while
// every thread is busy, which is what lets a name or folder that answers be reached while
// another on the same volume hangs.
class StorageWorkers::Worker {
public:
    void Push(RequestTicket ticket, std::function<void()> job)
    {
        bool startThread = false;
        {
            std::lock_guard lock(mutex_);
            std::erase_if(queue_, [](const Job& queued) { return !queued.ticket.Current(); });
            queue_.push_back({ std::move(ticket), std::move(job) });
            if (idle_ == 0 && threads_ < kThreadsPerLane) {
                ++threads_;
                startThread = true;
            }
        }
        if (startThread)
            std::thread([this] { Loop(); }).detach();
        else
            wake_.notify_one();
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

    [[noreturn]] void Loop()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                wake_.wait(lock, [&] { return !queue_.empty(); });
                --idle_;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            if (job.ticket.Current())
                job.work();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
};

StorageWorkers& StorageWorkers::Instance()
{
    // Never destroyed: a worker that a dead volume holds may still return after exit begins.
    static StorageWorkers* const instance = new StorageWorkers;
    return *instance;
}

void StorageWorkers::Submit(
    const std::string& path, Lane lane, RequestTicket ticket, std::function<void()> job)
{
    const std::string mountPoint = MountPointOf(path);
    std::shared_ptr<Worker> worker;
    {
        std::lock_guard lock(mutex_);
        std::shared_ptr<Worker>& slot = workers_[{ mountPoint, lane }];
        if (!slot)
            slot = std::make_shared<Worker>();
        worker = slot;
    }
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
