/*
 * Builds the program for window tests and takes it down again. The constructor runs in a fixed
 * order: it remembers the current folder, installs the volume fixture, moves to the start folder,
 * creates the application, sets the storage grace, makes unanswered message boxes fail the test,
 * and creates Form1 wired to the recorded sound and the shared services. The destructor undoes
 * this in reverse. The file-level graceRows flag is shared by AddStorageGraceRows and
 * PastTheGrace.
 */
#include "tests/forms/ProgramUnderTest.h"

#include "forms/DialogsOnDemand.h"
#include "forms/Unit3.h"
#include "forms/copy.h"
#include "forms/tavu.h"
#include "platform/files/CurrentDirectory.h"
#include "platform/vcl/StorageWait.h"
#include "platform/vcl/Volumes.h"

#include <QCoreApplication>
#include <QTest>

namespace {

// Set only by AddStorageGraceRows, so a test class without the pastTheGrace column never fetches
// it.
bool graceRows = false;

} // namespace

ProgramUnderTest::ProgramUnderTest(const QString& startFolder,
    std::vector<sonabel::files::Volume> volumes,
    std::shared_ptr<sonabel::app::ProgramServices> services)
    : previousFolder_(sonabel::files::CurrentDirectory())
    , services_(std::move(services))
{
    // The volumes are captured by value, so the source keeps its own copy after this parameter is
    // gone.
    SetVolumeSourceForTests([volumes] { return volumes; });
    // The folder changes before the application and the forms exist, so they start in startFolder.
    if (sonabel::files::SetCurrentDirectory(startFolder.toStdString()) != 0)
        qFatal("cannot start in %s", qPrintable(startFolder));
    application_ = std::make_unique<TApplication>();
    int argc = 1;
    // Static storage lets the name and the argv array outlive this constructor; argv ends in a
    // null entry, as a real main's does.
    static char name[] = "sonabel";
    static char* argv[] = { name, nullptr };
    application_->Initialize(argc, argv);
    // A healthy fixture disk on a busy machine must never split a handler in two by chance: a
    // test checks the steps a handler takes, not how long it waits, and chooses which way.
    SetStorageGrace(PastTheGrace() ? std::chrono::milliseconds::zero() : std::chrono::minutes(5));
    application_->setTitle(QStringLiteral("Sonabel_V1.4"));
    // A message box reaches this handler only when the answer queue is empty. The test is marked
    // failed, and returning IDCANCEL lets the calling code go on with a cancel instead of waiting
    // for a click.
    application_->setUnansweredMessageBoxHandler([](const TApplication::MessageBoxCall& call) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected message box: ") + call.caption
                         + QStringLiteral(" / ") + call.text),
            __FILE__, __LINE__);
        return IDCANCEL;
    });
    // sound_ is declared before application_, so the sound Form1 is given outlives the form.
    application_->CreateForm(Form1);
    Form1->SetSound(sound_);
    Form1->SetStorage(services_->workers);
    sonabel::forms::CreateDialogsWhenOpened(services_->workers, services_->copySlots);
}

bool ProgramUnderTest::WaitForStorage()
{
    // qWaitFor keeps processing events while it polls, so deferred handler steps can finish; it
    // gives up after 30000 ms.
    return QTest::qWaitFor([] { return HandlersAwaitingStorage() == 0; }, 30000);
}

ProgramUnderTest::~ProgramUnderTest()
{
    // Resetting the application destroys the forms first; then the global form pointers are
    // cleared so no later code reaches freed windows. Form2 and Form3 are cleared too, since they
    // may have been made on demand.
    application_.reset();
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    (void)sonabel::files::SetCurrentDirectory(previousFolder_);
}

void ProgramUnderTest::ShowMainForm()
{
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1))
        qFatal("the browser window was never exposed");
    Form1->activateWindow();
    (void)QTest::qWaitForWindowActive(Form1);
    if (!WaitForStorage())
        qFatal("the browser window never had its first list");
}

sonabel::files::Volume ProgramUnderTest::RootVolume()
{
    return { "/", sonabel::files::VolumeKind::Fixed, "", "/dev/root", "ext4" };
}

// Call from initTestCase_data: every test function then runs once per row, and the flag tells
// PastTheGrace the column exists.
void ProgramUnderTest::AddStorageGraceRows()
{
    graceRows = true;
    QTest::addColumn<bool>("pastTheGrace");
    QTest::newRow("within the grace") << false;
    QTest::newRow("past the grace") << true;
}

bool ProgramUnderTest::PastTheGrace()
{
    if (!graceRows)
        return false;
    QFETCH_GLOBAL(bool, pastTheGrace);
    return pastTheGrace;
}
