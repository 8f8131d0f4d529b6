#include "forms/CopyRunner.h"

#include <QEventLoop>
#include <QTimer>

#include <stdexcept>

using namespace std::chrono_literals;
using sonabel::files::CopyJob;

namespace {

// As long as the window's thread waits on a copy without painting: below what a person sees.
constexpr std::chrono::milliseconds kGrace = 30ms;
// A copy that takes longer than this says how far it is.
constexpr qint64 kShowProgressAfterMs = 500;
constexpr int kTickMs = 100;

} // namespace

CopyRunner::CopyRunner(ShowProgress show, QObject* parent)
    : QObject(parent)
    , show_(std::move(show))
{ }

CopyRunner::~CopyRunner() = default;

std::optional<sonabel::files::CopyResult> CopyRunner::Run(sonabel::files::FolderRef sourceFolder,
    const std::string& name, const std::string& destination,
    sonabel::files::FailIfExists failIfExists)
{
    if (!slots_)
        throw std::logic_error("the copy dialog was given no copy slots");
    clock_.start();
    const auto job
        = CopyJob::Start(*slots_, std::move(sourceFolder), name, destination, failIfExists, [this] {
              // By name, so no functor of ours is made on the job's thread and read on this
              // one: the note crosses in Qt's own queue, whose lock ThreadSanitizer cannot see
              // in the uninstrumented Qt, and would report as a race.
              QMetaObject::invokeMethod(this, "Check", Qt::QueuedConnection);
          });
    if (job->WaitFor(kGrace))
        return job->Result();

    job_ = job.get();
    cancelled_ = false;
    QEventLoop loop;
    loop_ = &loop;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [this] { Check(); });
    tick.start(kTickMs);
    loop.exec();
    tick.stop();
    loop_ = nullptr;
    job_ = nullptr;
    if (shown_) {
        shown_ = false;
        show_(std::nullopt);
    }
    if (cancelled_) {
        // Stopped between chunks, the copy ends at once and has cleaned up when the dialog
        // goes; one stuck in the kernel is abandoned as the job goes out of scope.
        (void)job->WaitFor(kGrace);
        return std::nullopt;
    }
    return job->Result();
}

void CopyRunner::Cancel()
{
    if (!job_ || cancelled_)
        return;
    cancelled_ = true;
    job_->Cancel();
    if (loop_)
        loop_->quit();
}

void CopyRunner::Check()
{
    if (!job_ || !loop_)
        return; // a note from a copy that ended within the grace, or one already left
    if (job_->Finished()) {
        loop_->quit();
        return;
    }
    if (clock_.elapsed() >= kShowProgressAfterMs) {
        shown_ = true;
        show_(job_->Progress());
    }
}
