#pragma once

#include "platform/files/RequestTicket.h"
#include "platform/files/StorageWorkers.h"
#include "platform/vcl/TControl.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QEventLoop;

// A top-level window described by a .ui file. Derived forms call Loaded() at the end of their
// constructor, once the component tree exists, so that alignment, anchors and the tab order
// start from the geometry the .ui gives.
class TForm : public QWidget, public TControl {
    Q_OBJECT
public:
    VCL_CONTROL
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    void setCaption(const QString& caption) { setWindowTitle(caption); }
    [[nodiscard]] QString Caption() const { return windowTitle(); }
    void setBorderStyle(TBorderStyle style);
    void setBorderIcons(unsigned icons);
    [[nodiscard]] TBorderStyle BorderStyle() const { return borderStyle_; }
    [[nodiscard]] unsigned BorderIcons() const { return borderIcons_; }
    void setPosition(TPosition position) { position_ = position; }
    [[nodiscard]] TPosition Position() const { return position_; }
    void setIcon(const QString& resource);
    [[nodiscard]] QSize ClientSize() const { return designClientSize_; }

    // Shows the form modally: the other windows take no input until its modal result is set.
    // Returns that result; the form is hidden again.
    int ShowModal();
    [[nodiscard]] int ModalResult() const { return modalResult_; }
    void setModalResult(int result);
    [[nodiscard]] bool IsModal() const { return modalLoop_ != nullptr; }
    // Closes the form; a modal form only gets the cancel result, which ends its modal loop.
    void Close();

    TNotifyEvent OnShow;
    TNotifyEvent OnPaint;

    // Requests this window and its controls hand to storage workers: each new one supersedes
    // the ones before, whose results are then dropped (see StorageWait.h).
    [[nodiscard]] sonabel::files::RequestTicket NextRequest() { return requests_.Next(); }
    // Told when one of its requests waits past the grace (true), and when a result arrives and
    // nothing else the window shows waits any more (false).
    std::function<void(bool waiting)> OnStorageWait;
    // A wait of this window's on a storage worker: it counts while the returned token lives,
    // its request is current and the window has asked for nothing since it began. A read of
    // the window's own (with a ticket that never goes stale) so stops counting once the user
    // asks for something else.
    [[nodiscard]] std::shared_ptr<void> BeginStorageWait(sonabel::files::RequestTicket ticket);
    [[nodiscard]] bool WaitsOnStorage();
    // The storage workers this window and its controls hand their file-system calls to; the
    // program's start hands them in before the window first shows, and they outlive it.
    void SetStorage(sonabel::files::StorageWorkers& workers) { storage_ = &workers; }
    [[nodiscard]] sonabel::files::StorageWorkers* Storage() const { return storage_; }

protected:
    void Loaded();
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplyWindowFlags();
    void ApplySizeLimits();
    void CentreOnScreen();

    TBorderStyle borderStyle_ = bsSizeable;
    unsigned borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TPosition position_ = poDesigned;
    QSize designClientSize_;
    bool shownBefore_ = false;
    int modalResult_ = mrNone;
    QEventLoop* modalLoop_ = nullptr;
    sonabel::files::RequestClock requests_;
    struct StorageWaitEntry {
        sonabel::files::RequestTicket request;
        sonabel::files::RequestTicket latestAtStart;
        std::weak_ptr<void> token;
    };
    std::vector<StorageWaitEntry> storageWaits_;
    sonabel::files::StorageWorkers* storage_ = nullptr;
};
