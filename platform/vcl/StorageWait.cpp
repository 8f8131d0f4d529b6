#include "platform/vcl/StorageWait.h"

#include "platform/vcl/TApplication.h"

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
