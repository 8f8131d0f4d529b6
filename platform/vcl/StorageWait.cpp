#include "platform/vcl/StorageWait.h"

#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <mutex>
#include <utility>
#include <vector>

namespace {

std::chrono::milliseconds grace { 30 };
// The handlers' later steps still to come; touched on the UI thread only, while the tokens
// themselves may end on any thread.
std::vector<std::pair<sonabel::files::RequestTicket, std::weak_ptr<void>>> awaited;
std::mutex mailboxMutex;

// The UI thread's end of PostToUi. A call is posted while mailboxMutex is held, and taking the
// lock once more before it runs orders everything the poster wrote before what the call reads
// by a lock of ours: Qt's own queue lock orders them too, but it sits in a library that
// ThreadSanitizer is told to look away from (tests/support/tsan-qt.supp), so the hand-over
// would look like a race to it. The lock is uncontended but for a post at that very moment.
class Mailbox final : public QObject {
public:
    using QObject::QObject;

    bool event(QEvent* event) override
    {
        {
            std::lock_guard lock(mailboxMutex);
        }
        return QObject::event(event);
    }
};

Mailbox* mailbox = nullptr;

} // namespace

std::chrono::milliseconds StorageGrace()
{
    return grace;
}

void SetStorageGrace(std::chrono::milliseconds value)
{
    grace = value;
}

std::size_t HandlersAwaitingStorage()
{
    std::erase_if(awaited,
        [](const auto& entry) { return !entry.first.Current() || entry.second.expired(); });
    return awaited.size();
}

std::shared_ptr<void> AwaitStorage(sonabel::files::RequestTicket ticket)
{
    (void)HandlersAwaitingStorage();
    auto token = std::make_shared<int>(0);
    awaited.emplace_back(std::move(ticket), token);
    return token;
}

void OpenUiMailbox()
{
    std::lock_guard lock(mailboxMutex);
    if (!mailbox)
        mailbox = new Mailbox(QCoreApplication::instance());
}

void CloseUiMailbox()
{
    std::lock_guard lock(mailboxMutex);
    delete mailbox;
    mailbox = nullptr;
}

void PostToUi(std::function<void()> work)
{
    std::lock_guard lock(mailboxMutex);
    if (mailbox)
        QMetaObject::invokeMethod(mailbox, std::move(work), Qt::QueuedConnection);
}

void RunGuarded(const std::function<void()>& step)
{
    if (Application)
        Application->Guard(step);
    else
        step();
}

namespace {

TForm* FormOf(QWidget* control)
{
    return control ? qobject_cast<TForm*>(control->window()) : nullptr;
}

sonabel::files::RequestClock& LooseClock()
{
    static sonabel::files::RequestClock clock;
    return clock;
}

} // namespace

sonabel::files::RequestTicket NextRequestFor(QWidget* control)
{
    if (TForm* form = FormOf(control))
        return form->NextRequest();
    return LooseClock().Next();
}

void ShowStorageWait(QWidget* control, bool waiting)
{
    if (TForm* form = FormOf(control); form && form->OnStorageWait)
        form->OnStorageWait(waiting);
}
