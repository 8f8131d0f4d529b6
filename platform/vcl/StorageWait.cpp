/*
 * Forwards the storage-wait calls to the application object and to the window a control sits in.
 * Without an application object each call falls back: the default grace, no mailbox, no waiting
 * handlers, no token, and steps run unguarded. A control's window is its top-level widget, and
 * only a TForm counts as one.
 */
#include "platform/vcl/StorageWait.h"

#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"

#include <stdexcept>

std::chrono::milliseconds StorageGrace()
{
    return Application ? Application->StorageGrace() : TApplication::kDefaultStorageGrace;
}

void SetStorageGrace(std::chrono::milliseconds value)
{
    if (Application)
        Application->SetStorageGrace(value);
}

std::shared_ptr<UiMailbox> ApplicationMailbox()
{
    return Application ? Application->Mailbox() : nullptr;
}

std::size_t HandlersAwaitingStorage()
{
    return Application ? Application->HandlersAwaitingStorage() : 0;
}

std::shared_ptr<void> AwaitStorage(sonabel::files::RequestTicket ticket)
{
    return Application ? Application->AwaitStorage(std::move(ticket)) : nullptr;
}

void RunGuarded(const std::function<void()>& step)
{
    // Without an application, an exception from the step reaches the caller.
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

} // namespace

sonabel::files::RequestTicket NextRequestFor(QWidget* control)
{
    if (TForm* form = FormOf(control))
        return form->NextRequest();
    // With neither a form nor an application, a default-made ticket is returned.
    return Application ? Application->NextLooseRequest() : sonabel::files::RequestTicket();
}

sonabel::files::StorageWorkers& StorageFor(QWidget* control)
{
    TForm* form = FormOf(control);
    if (!form || !form->Storage())
        throw std::logic_error("a folder control's window was given no storage workers");
    return *form->Storage();
}

bool FormHasStorage(QWidget* control)
{
    const TForm* form = FormOf(control);
    return form && form->Storage();
}

std::shared_ptr<void> ShowStorageWait(QWidget* control, sonabel::files::RequestTicket ticket)
{
    TForm* form = FormOf(control);
    if (!form)
        return nullptr;
    std::shared_ptr<void> token = form->BeginStorageWait(std::move(ticket));
    // Only the start of a wait is told here; its end comes through StorageAnswered.
    if (form->OnStorageWait)
        form->OnStorageWait(true);
    return token;
}

void StorageAnswered(QWidget* control)
{
    // WhenReadyFor releases its own token before calling this, so the wait just answered no longer
    // counts in WaitsOnStorage.
    if (TForm* form = FormOf(control); form && form->OnStorageWait && !form->WaitsOnStorage())
        form->OnStorageWait(false);
}
