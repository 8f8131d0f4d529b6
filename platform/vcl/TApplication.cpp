/*
 * Keeps the process's one application object in the global Application, which the destructor
 * clears only if it still points here. The object owns the forms in creation order, and the first
 * form is the main form. Every handler runs through Guard, which shows a std::exception in a
 * message box. MessageBox takes queued test answers first, then the unanswered handler, before it
 * shows a real box.
 */
#include "platform/vcl/TApplication.h"

#include "core/ExceptionText.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/FontConfigWarmUp.h"
#include "platform/vcl/JapaneseFaces.h"
#include "platform/vcl/TForm.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

TApplication* Application = nullptr;

TApplication::TApplication()
{
    Application = this;
}

TApplication::~TApplication()
{
    // Forms go before the window system they live in; a worker that answers after that finds
    // nobody to hand its result to.
    mailbox_->Close();
    // The references are cleared before the forms are destroyed, so a reference reached during
    // their destruction gives null rather than a dangling form or a newly made one.
    for (const auto& forget : forgetReferences_)
        forget();
    forms_.clear();
    qapp_.reset();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize(int& argc, char** argv)
{
    // The font warm-up and the settings made before construction apply only when this object makes
    // the QApplication. They must come first, so the warm-up overlaps the display connection.
    if (!QApplication::instance()) {
        fontWarmUp_ = WarmFontConfiguration();
        QCoreApplication::setApplicationName(QStringLiteral("sonabel"));
        // A Wayland desktop matches the window to its entry, and so to its icon, by this id.
        QGuiApplication::setDesktopFileName(QStringLiteral("org.example.sonabel"));
        qapp_ = std::make_unique<QApplication>(argc, argv);
    }
    // Ending the loop is left to Terminate, not to the last window closing.
    QApplication::setQuitOnLastWindowClosed(false);
    mailbox_->Open();
    japanesefaces::InstallSubstitutions();
}

void TApplication::setTitle(const QString& title)
{
    title_ = title;
    for (const auto& form : forms_)
        form->setWindowIconText(title_);
}

void TApplication::Adopt(std::unique_ptr<TForm> form)
{
    form->setWindowIconText(title_);
    if (!mainForm_)
        mainForm_ = form.get();
    forms_.push_back(std::move(form));
}

void TApplication::Run()
{
    if (!mainForm_)
        return;
    mainForm_->show();
    QApplication::exec();
}

void TApplication::Terminate()
{
    QCoreApplication::exit(0);
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int TApplication::MessageBox(const QString& text, const QString& caption, unsigned flags)
{
    if (!queuedAnswers_.empty()) {
        calls_.push_back({ text, caption, flags });
        const int answer = queuedAnswers_.front();
        queuedAnswers_.pop_front();
        return answer;
    }
    if (unansweredHandler_) {
        calls_.push_back({ text, caption, flags });
        return unansweredHandler_(calls_.back());
    }

    QMessageBox box;
    box.setWindowTitle(caption);
    box.setText(text);
    box.setIcon((flags & MB_ICONSTOP) != 0 ? QMessageBox::Critical : QMessageBox::NoIcon);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    ok->setText(QStringLiteral("OK"));
    QPushButton* cancel = nullptr;
    // A Cancel button is added only when the bits under 0x0F equal MB_OKCANCEL. Any other set
    // shows OK alone, and Esc then answers OK.
    if ((flags & 0x0F) == MB_OKCANCEL) {
        cancel = box.addButton(QMessageBox::Cancel);
        cancel->setText(QStringLiteral("キャンセル"));
        box.setEscapeButton(cancel);
    } else {
        box.setEscapeButton(ok);
    }
    box.setDefaultButton(ok);
    box.exec();
    if (box.clickedButton() == ok)
        return IDOK;
    // Esc or the close box leaves OK unclicked: the answer is IDCANCEL when there is a Cancel
    // button, and IDOK when OK is the only button.
    return cancel ? IDCANCEL : IDOK;
}

void TApplication::ShowException(const std::exception& error)
{
    const std::string text = sonabel::core::ExceptionDisplayText(error.what());
    MessageBox(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), title_,
        MB_OK | MB_ICONSTOP);
}

void TApplication::Guard(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    }
}

void TApplication::Fire(const TNotifyEvent& event, TObject* sender)
{
    if (!event)
        return;
    // Fire is static, so it reaches the guard through the global. Without an application, the
    // exception reaches the caller.
    if (Application)
        Application->Guard([&] { event(sender); });
    else
        event(sender);
}

std::size_t TApplication::HandlersAwaitingStorage()
{
    // Drops entries whose ticket is stale or whose token was released; three entries, one stale
    // and one released, count as 1.
    std::erase_if(awaitingStorage_,
        [](const auto& entry) { return !entry.first.Current() || entry.second.expired(); });
    return awaitingStorage_.size();
}

std::shared_ptr<void> TApplication::AwaitStorage(sonabel::files::RequestTicket ticket)
{
    (void)HandlersAwaitingStorage();
    auto token = std::make_shared<int>(0);
    awaitingStorage_.emplace_back(std::move(ticket), token);
    return token;
}
