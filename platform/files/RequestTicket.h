#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace sonabel::files {

// "The latest request wins": a window hands out a ticket with every request it makes of a
// worker; taking a new ticket makes every earlier one stale. A worker skips a job whose ticket
// went stale before it started, and the window drops a result whose ticket is stale when it
// arrives, so a slow answer never replaces what the user asked for later.
//
// Threading: tickets are checked from any thread; the counter is atomic.
class RequestTicket {
public:
    RequestTicket() = default;
    [[nodiscard]] bool Current() const noexcept
    {
        return !counter_ || counter_->load(std::memory_order_acquire) == value_;
    }

private:
    friend class RequestClock;
    RequestTicket(std::shared_ptr<std::atomic<std::uint64_t>> counter, std::uint64_t value)
        : counter_(std::move(counter))
        , value_(value)
    { }
    std::shared_ptr<std::atomic<std::uint64_t>> counter_;
    std::uint64_t value_ = 0;
};

class RequestClock {
public:
    // A new ticket; every ticket handed out before it is stale from now on.
    [[nodiscard]] RequestTicket Next()
    {
        return { counter_, counter_->fetch_add(1, std::memory_order_acq_rel) + 1 };
    }
    // The ticket handed out last (or, before any, one that the first makes stale): current
    // until the next one is taken. Takes nothing, so supersedes nothing.
    [[nodiscard]] RequestTicket Latest() const
    {
        return { counter_, counter_->load(std::memory_order_acquire) };
    }

private:
    std::shared_ptr<std::atomic<std::uint64_t>> counter_
        = std::make_shared<std::atomic<std::uint64_t>>(0);
};

} // namespace sonabel::files
