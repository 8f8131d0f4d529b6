#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace sonabel::files {

// How a copy that may take long tells its progress, and how it is told to stop.
//
// Threading: the copy runs on one thread and calls onProgress there, between chunks; Cancel
// and the readers run on any other. The copy asks BeginCommit just before the file takes its
// name: from then on a cancel comes too late and is refused, so a cancelled copy never takes
// the name, however long a stalled call kept it before it got there.
class CopyControl {
public:
    // Bytes done so far (holes the copy skips count as done) of the source's length.
    std::function<void(std::uint64_t done, std::uint64_t total)> onProgress;

    // Asks the copy to stop and leave nothing behind. False when it was already giving the
    // file its name: the copy then completes, whole and synced.
    bool Cancel()
    {
        int expected = kCopying;
        return phase_.compare_exchange_strong(expected, kCancelled) || expected == kCancelled;
    }
    [[nodiscard]] bool Cancelled() const { return phase_.load() == kCancelled; }
    // For the copy: false when cancelled; true, and no cancel can follow, otherwise.
    [[nodiscard]] bool BeginCommit()
    {
        int expected = kCopying;
        return phase_.compare_exchange_strong(expected, kCommitting);
    }

    void Report(std::uint64_t done, std::uint64_t total) const
    {
        if (onProgress)
            onProgress(done, total);
    }

private:
    static constexpr int kCopying = 0;
    static constexpr int kCancelled = 1;
    static constexpr int kCommitting = 2;
    std::atomic<int> phase_ { kCopying };
};

} // namespace sonabel::files
