#pragma once

#include "platform/files/RequestTicket.h"
#include "platform/vcl/FormOnDemand.h"
#include "platform/vcl/UiMailbox.h"
#include "platform/vcl/VclTypes.h"

#include <QString>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

class QApplication;
class TForm;

// The application object: one per process. It owns the forms, knows the main form, runs the
// message loop, shows message boxes and is the guard every event handler runs through, so an
// exception never crosses Qt's event dispatch.
class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Brings up the window system. argc must outlive the application (Qt keeps a reference).
    void Initialize(int& argc, char** argv);

    void setTitle(const QString& title);
    [[nodiscard]] QString Title() const { return title_; }

    // Creates a form owned by the application; the first one created is the main form.
    template <typename Form> void CreateForm(Form*& reference)
    {
        auto form = std::make_unique<Form>();
        reference = form.get();
        Adopt(std::move(form));
    }
    template <typename Form> void CreateForm(FormOnDemand<Form>& reference)
    {
        Form* form = nullptr;
        CreateForm(form);
        reference.SetMade(form);
        ForgetWhenGone(reference);
    }
    // Tells `reference` how to make its form the first time it is reached: created and owned
    // as CreateForm does, then handed to `setUp`. A window that is not on screen at start then
    // costs the start nothing.
    template <typename Form>
    void CreateFormWhenReached(
        FormOnDemand<Form>& reference, std::type_identity_t<std::function<void(Form&)>> setUp = {})
    {
        reference.SetMaker([this, setUp = std::move(setUp)] {
            Form* form = nullptr;
            CreateForm(form);
            if (setUp)
                setUp(*form);
            return form;
        });
        ForgetWhenGone(reference);
    }
    [[nodiscard]] TForm* MainForm() const { return mainForm_; }

    // Shows the main form and dispatches messages until it has been closed.
    void Run();
    // Ends the message loop, as closing the main form does.
    void Terminate();
    // Handles every message already waiting, then returns.
    void ProcessMessages();

    // A modal box; flags and answers as MB_* and ID*. Esc and the close box answer IDCANCEL.
    int MessageBox(const QString& text, const QString& caption, unsigned flags);
    void ShowException(const std::exception& error);

    // How long a handler waits on a storage worker before it lets the window go on (see
    // StorageWait.h); read and set on the UI thread.
    static constexpr std::chrono::milliseconds kDefaultStorageGrace { 30 };
    [[nodiscard]] std::chrono::milliseconds StorageGrace() const { return storageGrace_; }
    void SetStorageGrace(std::chrono::milliseconds grace) { storageGrace_ = grace; }
    // Where workers post what the UI thread is to do with their results; open while the
    // application's event loop can take it.
    [[nodiscard]] std::shared_ptr<UiMailbox> Mailbox() const { return mailbox_; }
    // The handlers whose later steps are still to come (see HandlersAwaitingStorage in
    // StorageWait.h); UI thread only.
    [[nodiscard]] std::size_t HandlersAwaitingStorage();
    [[nodiscard]] std::shared_ptr<void> AwaitStorage(sonabel::files::RequestTicket ticket);
    // Tickets of controls that sit in no window.
    [[nodiscard]] sonabel::files::RequestTicket NextLooseRequest() { return looseRequests_.Next(); }

    // Runs an event handler; an exception that escapes it is shown and swallowed.
    void Guard(const std::function<void()>& handler);
    static void Fire(const TNotifyEvent& event, TObject* sender);

    // Test seam: queued answers are taken by the next message boxes instead of showing them;
    // every box asked while the queue is in use is recorded.
    struct MessageBoxCall {
        QString text;
        QString caption;
        unsigned flags;
    };
    void QueueMessageBoxAnswer(int answer) { queuedAnswers_.push_back(answer); }
    [[nodiscard]] const std::vector<MessageBoxCall>& MessageBoxCalls() const { return calls_; }
    void ClearMessageBoxCalls() { calls_.clear(); }
    [[nodiscard]] std::size_t QueuedMessageBoxAnswers() const { return queuedAnswers_.size(); }
    // When set, a box asked with an empty queue goes here instead of onto the screen, so a
    // test can fail on a question it did not expect rather than wait for a click.
    void setUnansweredMessageBoxHandler(std::function<int(const MessageBoxCall&)> handler)
    {
        unansweredHandler_ = std::move(handler);
    }

private:
    void Adopt(std::unique_ptr<TForm> form);
    // The reference is null again once the forms are gone.
    template <typename Form> void ForgetWhenGone(FormOnDemand<Form>& reference)
    {
        forgetReferences_.emplace_back([&reference] { reference = nullptr; });
    }

    std::unique_ptr<QApplication> qapp_;
    QString title_;
    std::vector<std::unique_ptr<TForm>> forms_;
    std::vector<std::function<void()>> forgetReferences_;
    TForm* mainForm_ = nullptr;
    std::deque<int> queuedAnswers_;
    std::vector<MessageBoxCall> calls_;
    std::function<int(const MessageBoxCall&)> unansweredHandler_;
    std::chrono::milliseconds storageGrace_ = kDefaultStorageGrace;
    const std::shared_ptr<UiMailbox> mailbox_ = std::make_shared<UiMailbox>();
    std::jthread fontWarmUp_; // see FontConfigWarmUp.h
    sonabel::files::RequestClock looseRequests_;
    // Each with its ticket; the tokens themselves may end on any thread.
    std::vector<std::pair<sonabel::files::RequestTicket, std::weak_ptr<void>>> awaitingStorage_;
};

// The one application object, as the forms and the component layer reach it.
extern TApplication* Application;
