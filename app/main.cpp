#include "app/DisplayChoice.h"
#include "app/ProgramServices.h"
#include "app/SingleInstance.h"
#include "app/SoundModule.h"
#include "app/SoundProxy.h"
#include "app/StartTexts.h"
#include "app/WindowOpener.h"
#include "core/CommandLine.h"
#include "core/InstanceName.h"
#include "core/StartPath.h"
#include "forms/DialogsOnDemand.h"
#include "forms/tavu.h"
#include "platform/files/CurrentDirectory.h"
#include "platform/files/StartTarget.h"
#include "platform/vcl/AfterFirstPaint.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/Volumes.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using sonabel::core::CommandLine;
using sonabel::files::StartTarget;

constexpr int kMisuse = 2;
constexpr int kNotOpened = 1;

void Print(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Ends a launch that opened no window of its own but spoke to the session bus. Exit handlers
// are not run: QtDBus's thread would still dispatch a late message from the bus while they
// destroy the types it decodes into, and warn on stderr, which here carries our one line.
[[noreturn]] void EndLaunch(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

QString BusName(const std::string& displayKey)
{
    return QString::fromStdString(sonabel::core::InstanceBusName(displayKey));
}

StartTarget Resolve(const CommandLine& line, std::string& absolute)
{
    absolute = sonabel::core::AbsoluteStartPath(sonabel::files::CurrentDirectory(), line.path);
    if (absolute.empty()) {
        StartTarget target;
        target.failure = sonabel::core::StartFailure::System;
        target.error = errno != 0 ? errno : ENOENT;
        return target;
    }
    return sonabel::files::ResolveStartTarget(absolute);
}

std::string FailureLine(const std::string& path, const StartTarget& target)
{
    return sonabel::core::CannotOpenText(
        path, sonabel::core::StartFailureText(target.failure, strerrordesc_np(target.error)));
}

// A path that cannot be opened ends this launch with a message and no window of its own;
// a window already open shows the error too, in its own box.
int RefuseStart(int& qtArgc, char** argv, const CommandLine& line, const std::string& absolute,
    const StartTarget& target, const sonabel::app::ChosenDisplay& display)
{
    if (!absolute.empty() && display.found) {
        QCoreApplication core(qtArgc, argv);
        if (SingleInstance::HandTo(BusName(display.key), absolute).result
            == SingleInstance::HandOver::Result::Opened)
            return 0;
    }
    Print(stderr, FailureLine(line.path, target));
    return kMisuse;
}

// A later launch: gives the path to the window that owns the name. -1 when this launch must
// open a window of its own after all.
int HandOver(const QString& busName, const CommandLine& line, const std::string& absolute)
{
    using Result = SingleInstance::HandOver::Result;
    const SingleInstance::HandOver answer = SingleInstance::HandTo(busName, absolute);
    switch (answer.result) {
    case Result::Opened:
        return 0;
    case Result::CannotOpen:
        Print(stderr, sonabel::core::CannotOpenText(line.path, answer.reason));
        return kMisuse;
    case Result::Busy:
        Print(stderr, "sonabel: the open window has a dialog open; close it and try again\n");
        return kNotOpened;
    case Result::NoAnswer:
        Print(stderr, "sonabel: the open window does not answer; opening another one\n");
        return -1;
    case Result::NoWindow:
        return -1;
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    const CommandLine line = sonabel::core::ParseCommandLine(
        std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    switch (line.action) {
    case CommandLine::Action::Help:
        Print(stdout, sonabel::core::UsageText());
        return 0;
    case CommandLine::Action::Version:
        Print(stdout, sonabel::core::VersionText(SONABEL_VERSION));
        return 0;
    case CommandLine::Action::Misuse:
        Print(stderr, sonabel::core::MisuseText(line));
        return kMisuse;
    case CommandLine::Action::Open:
        break;
    }

    // Before Qt looks for it: without a display Qt aborts, and the one window is the
    // display's, whichever way it is spelt.
    const sonabel::core::DisplayEnvironment displayEnv = sonabel::app::ReadDisplayEnvironment();
    const sonabel::app::ChosenDisplay display
        = sonabel::app::ChooseDisplay(displayEnv, sonabel::app::PlatformPluginInstalled);

    // Qt sees only the program's name, never what follows it: its own options are not offered.
    int qtArgc = argc > 0 ? 1 : 0;
    std::string absolute;
    StartTarget target;
    if (line.hasPath) {
        target = Resolve(line, absolute);
        if (!target.Usable())
            EndLaunch(RefuseStart(qtArgc, argv, line, absolute, target, display));
    }
    if (!display.found) {
        Print(stderr, display.failureLine);
        return kMisuse;
    }

    // Never destroyed: a job that a stalled volume holds may return while the process exits,
    // and then hand its worker more (a read-ahead making room for the next sound) or give back
    // an abandoned copy's slot, so the services must outlive every thread they gave work to.
    // Joining those threads instead could wait for ever. Kept reachable, so a leak checker
    // does not count them.
    static sonabel::app::ProgramServices* const services = new sonabel::app::ProgramServices;
    // Declared before the application, so it outlives the forms that hold it. The sound
    // module is loaded once the window has painted, so the window does not wait for it.
    sonabel::app::SoundProxy sound(
        [context = sonabel::app::SoundModuleContext { services->workers }] {
            return sonabel::app::LoadSoundModule(sonabel::app::SoundModulePath(), context);
        });
    // A file named on the command line plays as soon as the window is up, so its sound back
    // end loads beside the window's start-up instead of after it.
    if (!target.name.empty())
        sound.StartLoading();
    TApplication application;
    try {
        Application->Initialize(qtArgc, argv);
        const QString busName = BusName(sonabel::app::KeyOfStartedPlatform(
            display, displayEnv, QGuiApplication::platformName().toStdString()));
        SingleInstance instance(busName);
        SingleInstance::Claim claim = instance.ClaimName();
        if (claim == SingleInstance::Claim::TakenByAnother) {
            if (const int status = HandOver(busName, line, absolute); status >= 0)
                EndLaunch(status);
            // The owner went away meanwhile: this launch may be the window now.
            claim = instance.ClaimName();
        }
        // As if started there: the folder chain and the copy dialog begin in the current
        // directory.
        if (line.hasPath && ::chdir(target.folder.c_str()) != 0) {
            target.failure = sonabel::core::StartFailure::System;
            target.error = errno;
            Print(stderr, FailureLine(line.path, target));
            return kMisuse;
        }
        Application->setTitle(QStringLiteral("Sonabel_V1.4"));
        SetVolumeTable(services->mounts);
        Application->CreateForm(Form1);
        Form1->SetSound(sound);
        Form1->SetStorage(services->workers);
        AfterFirstPaint::Watch(*Form1, [&sound] { sound.StartLoading(); });
        sonabel::forms::CreateDialogsWhenOpened(services->workers, services->copySlots);
        instance.setOpener(
            [](const std::string& path) { return sonabel::app::OpenHandedPath(*Form1, path); });
        if (!target.name.empty()) {
            // Once the window is up and its list filled, as a click on the name would.
            QTimer::singleShot(0, [name = target.name, path = line.path] {
                Application->Guard([&] {
                    Form1->FileListBox1->EnsureRead([name, path] {
                        if (!sonabel::app::SelectAndClick(*Form1, name))
                            throw Exception(starttexts::CannotOpen(
                                path, sonabel::core::StartFailure::System, ENOENT));
                    });
                });
            });
        }
        Application->Run();
    } catch (const std::exception& error) {
        // Not only the component layer's own: a std::bad_alloc or std::out_of_range from
        // start-up is shown the same way instead of ending the program unannounced.
        Application->ShowException(error);
    }
    return 0;
}
