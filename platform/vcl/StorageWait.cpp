#include "platform/vcl/StorageWait.h"

#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"

#include <QCoreApplication>
#include <QObject>

#include <mutex>

namespace {

std::chrono::milliseconds grace { 30 };
std::mutex mailboxMutex;
QObject* mailbox = nullptr;

} // namespace

std::chrono::milliseconds StorageGrace()
{
    return grace;
}

void SetStorageGrace(std::chrono::milliseconds value)
{
    grace = value;
}

void OpenUiMailbox()
{
    std::lock_guard lock(mailboxMutex);
    if (!mailbox)
        mailbox = new QObject(QCoreApplication::instance());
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
