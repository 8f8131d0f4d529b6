#pragma once

#include "platform/files/CopyJob.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <optional>
#include <string>

class QEventLoop;

// Runs the copy dialog's copies on a CopyJob. The window's thread first waits a short grace,
// so that on a healthy disk a copy is over before anything could paint and the dialog looks
// and steps exactly as if it had copied in place; past the grace the dialog's events go on
// (it paints, answers, can be cancelled), and a copy still running after about half a second
// shows its progress through `show` (nothing: hide it).
//
// Threading: everything here runs on the window's thread; the job's thread only posts a note
// that it ended, and only while Run waits for it.
class CopyRunner : public QObject {
    Q_OBJECT
public:
    using ShowProgress = std::function<void(const std::optional<sonabel::files::CopyProgress>&)>;
    explicit CopyRunner(ShowProgress show, QObject* parent = nullptr);
    ~CopyRunner() override;

    // Where copies take their volume's slot; must be set before the first Run, and outlive
    // every copy, abandoned ones included.
    void SetSlots(sonabel::files::CopySlots& slots) { slots_ = &slots; }

    // The copy's result, or nothing when it was cancelled meanwhile. A copy cancelled but still
    // stuck in the kernel is left to end on its own (see CopyJob). Without slots it raises
    // std::logic_error: the program's start forgot to hand them in.
    std::optional<sonabel::files::CopyResult> Run(sonabel::files::FolderRef sourceFolder,
        const std::string& name, const std::string& destination,
        sonabel::files::FailIfExists failIfExists);
    [[nodiscard]] bool Running() const { return job_ != nullptr; }
    // Cancels the copy Run waits for, if any; Run then returns at once.
    void Cancel();

private:
    Q_INVOKABLE void Check();

    ShowProgress show_;
    sonabel::files::CopySlots* slots_ = nullptr;
    sonabel::files::CopyJob* job_ = nullptr;
    QEventLoop* loop_ = nullptr;
    QElapsedTimer clock_;
    bool cancelled_ = false;
    bool shown_ = false;
};
