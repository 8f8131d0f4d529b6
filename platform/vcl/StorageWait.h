#pragma once

#include "platform/files/Pending.h"
#include "platform/files/RequestTicket.h"
#include "platform/files/StorageWorkers.h"
#include "platform/vcl/UiMailbox.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>

// How the window waits on a storage worker: a short grace, so that on a healthy disk a handler
// runs its steps in one go exactly as if it had made the call itself, and past the grace the
// handler's remaining steps run when the result arrives, while the window paints and answers.

// The grace: about 30 ms, below what a user sees as a pause. The application object keeps it;
// these forward to it.
[[nodiscard]] std::chrono::milliseconds StorageGrace();
// Tests of a healthy disk set a long grace, so a busy machine cannot split a handler in two, or
// none, so every handler takes its later path even when the result is there at once.
void SetStorageGrace(std::chrono::milliseconds grace);

// The application object's mailbox to the UI thread; none without an application object.
[[nodiscard]] std::shared_ptr<UiMailbox> ApplicationMailbox();

// How many handlers have steps still to run when their storage call answers: the latest
// requests whose results are on their way. Tests past the grace wait until there are none.
// UI thread only.
[[nodiscard]] std::size_t HandlersAwaitingStorage();
// Counts a handler among them while the returned token lives and its ticket is current.
[[nodiscard]] std::shared_ptr<void> AwaitStorage(sonabel::files::RequestTicket ticket);

// The application object's exception guard, for steps that run after their handler returned.
void RunGuarded(const std::function<void()>& step);

// Runs then(result) on the UI thread: at once when the result comes within the grace; else
// whileWaiting() runs at once, and then(result) when the result arrives, through the
// application's exception guard, unless ticket has gone stale by then. With no grace at all
// it never runs then(result) at once.
template <typename Result>
void WhenReady(sonabel::files::PendingRef<Result> pending, sonabel::files::RequestTicket ticket,
    std::function<void(const Result&)> then, const std::function<void()>& whileWaiting = {})
{
    const std::chrono::milliseconds grace = StorageGrace();
    if (grace > std::chrono::milliseconds::zero() && pending->WaitFor(grace)) {
        then(pending->Value());
        return;
    }
    if (whileWaiting)
        whileWaiting();
    sonabel::files::Pending<Result>* raw = pending.get();
    std::shared_ptr<void> awaited = AwaitStorage(ticket);
    // The callback belongs to the pending, so it holds it weakly: a share would keep both alive
    // for ever when a stale job is dropped and never sets it. Whoever sets it holds it then.
    raw->OnReady(
        [mailbox = ApplicationMailbox(), weak = std::weak_ptr(pending), ticket = std::move(ticket),
            then = std::move(then), awaited = std::move(awaited)]() mutable {
            sonabel::files::PendingRef<Result> answered = weak.lock();
            if (!mailbox || !answered)
                return;
            mailbox->Post([answered = std::move(answered), ticket = std::move(ticket),
                              then = std::move(then), awaited = std::move(awaited)] {
                if (ticket.Current())
                    RunGuarded([&] { then(answered->Value()); });
            });
        });
}

// For the controls: the window a control sits in hands out its tickets and its storage
// workers, and shows the wait. A control outside a window takes its tickets from the
// application object; one whose window was given no storage workers is a wiring fault, which
// StorageFor reports as std::logic_error.
[[nodiscard]] sonabel::files::RequestTicket NextRequestFor(QWidget* control);
[[nodiscard]] sonabel::files::StorageWorkers& StorageFor(QWidget* control);
// Whether the control's window was given storage workers, for a control's own reads that it
// can do without.
[[nodiscard]] bool FormHasStorage(QWidget* control);
// The control's window shows that it waits, until the returned token is released (or the wait
// is overtaken: see TForm::BeginStorageWait).
[[nodiscard]] std::shared_ptr<void> ShowStorageWait(
    QWidget* control, sonabel::files::RequestTicket ticket);
// One of the window's requests has its answer: the window stops showing a wait unless another
// of its waits still counts. Two controls' reads of one folder wait side by side; the first
// answer must not clear the wait of the other.
void StorageAnswered(QWidget* control);

// WhenReady for a control's own request: its window shows the wait and is told when the
// result arrives.
template <typename Result>
void WhenReadyFor(QWidget* control, sonabel::files::PendingRef<Result> pending,
    sonabel::files::RequestTicket ticket, std::function<void(const Result&)> then)
{
    // Kept by the handler's later steps, so the wait ends with them: answered, or dropped
    // with a job that went stale and never answers.
    auto wait = std::make_shared<std::shared_ptr<void>>();
    WhenReady<Result>(
        std::move(pending), ticket,
        [guard = QPointer<QWidget>(control), then = std::move(then), wait](const Result& result) {
            if (!guard)
                return;
            wait->reset();
            StorageAnswered(guard);
            then(result);
        },
        [control, ticket, wait] { *wait = ShowStorageWait(control, ticket); });
}
