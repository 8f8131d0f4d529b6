#pragma once

#include <functional>
#include <mutex>

class QObject;

// Runs work on the UI thread's event loop, posted from any thread, while it is open. The
// application object opens it with its event loop and closes it before the forms go; work
// posted to a closed mailbox is dropped, so a worker that answers late finds nobody to hand
// its result to. Held through a shared_ptr by whoever may still post to it.
//
// Threading: Post() from any thread; Open() and Close() on the UI thread.
class UiMailbox {
public:
    UiMailbox() = default;
    ~UiMailbox();
    UiMailbox(const UiMailbox&) = delete;
    UiMailbox& operator=(const UiMailbox&) = delete;

    void Open();
    void Close();
    void Post(std::function<void()> work);

private:
    std::mutex mutex_;
    QObject* receiver_ = nullptr; // lives on the UI thread; owned here while open
};
