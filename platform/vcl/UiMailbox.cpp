#include "platform/vcl/UiMailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {

// The UI thread's end of the mailbox. A call is posted while the mailbox's mutex is held, and
// taking it once more before the call runs orders everything the poster wrote before what the
// call reads by a lock of ours: Qt's own queue lock orders them too, but it sits in a library
// that ThreadSanitizer is told to look away from (tests/support/tsan-qt.supp), so the hand-over
// would look like a race to it. The lock is uncontended but for a post at that very moment.
class Receiver final : public QObject {
public:
    Receiver(std::mutex& posting, QObject* parent)
        : QObject(parent)
        , posting_(posting)
    { }

    bool event(QEvent* event) override
    {
        {
            std::lock_guard lock(posting_);
        }
        return QObject::event(event);
    }

private:
    std::mutex& posting_;
};

} // namespace

UiMailbox::~UiMailbox()
{
    Close();
}

void UiMailbox::Open()
{
    std::lock_guard lock(mutex_);
    if (!receiver_)
        receiver_ = new Receiver(mutex_, QCoreApplication::instance());
}

void UiMailbox::Close()
{
    std::lock_guard lock(mutex_);
    delete receiver_;
    receiver_ = nullptr;
}

void UiMailbox::Post(std::function<void()> work)
{
    std::lock_guard lock(mutex_);
    if (receiver_)
        QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
}
