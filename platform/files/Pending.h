#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace sonabel::files {

// The result of a job that runs on a storage worker: set once by the worker, waited for a
// short while by the window, and handed on to a callback when it arrives later.
//
// Threading: Set() runs on the worker; WaitFor(), Value() and OnReady() on any thread. The
// callback runs on the thread that calls Set(), or at once in OnReady() when the value is
// there already; it must not block.
template <typename Result> class Pending {
public:
    void Set(Result value)
    {
        std::function<void()> callback;
        {
            std::lock_guard lock(mutex_);
            if (value_)
                return;
            value_.emplace(std::move(value));
            callback = std::move(callback_);
        }
        ready_.notify_all();
        if (callback)
            callback();
    }

    // True when the value is there, waiting at most `grace` for it.
    [[nodiscard]] bool WaitFor(std::chrono::milliseconds grace)
    {
        std::unique_lock lock(mutex_);
        return ready_.wait_for(lock, grace, [&] { return value_.has_value(); });
    }

    // Only once WaitFor() said true, or from the OnReady() callback.
    [[nodiscard]] const Result& Value() const
    {
        std::lock_guard lock(mutex_);
        return *value_;
    }

    void OnReady(std::function<void()> callback)
    {
        {
            std::lock_guard lock(mutex_);
            if (!value_) {
                callback_ = std::move(callback);
                return;
            }
        }
        callback();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<Result> value_;
    std::function<void()> callback_;
};

template <typename Result> using PendingRef = std::shared_ptr<Pending<Result>>;

template <typename Result> PendingRef<Result> MakePending()
{
    return std::make_shared<Pending<Result>>();
}

// Sets `to` to map(value) once `from` has its value, on the thread that sets it.
template <typename From, typename To, typename Map>
void MapPendingInto(const PendingRef<From>& from, PendingRef<To> to, Map map)
{
    // The callback belongs to `from` and runs from its Set, so it needs no share in it: a share
    // would keep both alive for ever when a superseded request is never answered.
    from->OnReady([answered = from.get(), to = std::move(to), map = std::move(map)] {
        to->Set(map(answered->Value()));
    });
}

// A pending result that becomes map(value) once `from` has its value.
template <typename From, typename Map> auto MapPending(const PendingRef<From>& from, Map map)
{
    using To = std::decay_t<decltype(map(std::declval<const From&>()))>;
    PendingRef<To> to = MakePending<To>();
    MapPendingInto(from, to, std::move(map));
    return to;
}

} // namespace sonabel::files
