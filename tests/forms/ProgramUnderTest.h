#pragma once

#include "app/ProgramServices.h"
#include "platform/files/Volumes.h"
#include "platform/vcl/TApplication.h"
#include "tests/forms/RecordedSound.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

// The program as its entry builds it, for tests that drive the real forms: the application
// object titled as in the program, Form1 created and Form2 and Form3 to be made when first
// reached (as the browser window's commands reach them, or a test), with the process started in
// `startFolder`. Message boxes answer from the application's queue (see
// TApplication::QueueMessageBoxAnswer); a box asked with an empty queue fails the test rather
// than waiting for a click. The volumes the drive boxes list are a fixture (by default one
// fixed volume mounted at "/"), so tests do not depend on this machine's mounts. The browser
// window plays on a RecordedSound, so tests assert on its requests and need no sound device.
// The storage workers, the mount table and the copy slots are made as the program's start
// makes them, or handed in by a test that needs them to outlive the program (a copy abandoned
// on a frozen volume ends after the windows are gone), and given to the windows the same way.
// Destroying it destroys the forms and goes back to the folder the test was in.
class ProgramUnderTest {
public:
    explicit ProgramUnderTest(const QString& startFolder,
        std::vector<sonabel::files::Volume> volumes = { RootVolume() },
        std::shared_ptr<sonabel::app::ProgramServices> services
        = std::make_shared<sonabel::app::ProgramServices>());
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    [[nodiscard]] TApplication& App() { return *application_; }
    [[nodiscard]] RecordedSound& Sound() { return sound_; }
    [[nodiscard]] sonabel::app::ProgramServices& Services() { return *services_; }
    // Shows the browser window as the message loop would at start-up (its OnShow fills the
    // WAV list) and waits until it is exposed and active and the list is read.
    void ShowMainForm();

    [[nodiscard]] static sonabel::files::Volume RootVolume();

    // The window tests run each case both ways round a storage call: within the grace, so a
    // handler runs its steps in one go; and past it, so the handler shows its wait and runs the
    // rest later from the event loop. A test that wants both calls this in its
    // initTestCase_data(); a program made in a test then takes the grace of the row running.
    static void AddStorageGraceRows();
    // Whether the row running takes every handler past the grace.
    [[nodiscard]] static bool PastTheGrace();
    // Waits until no handler has steps left that wait on a storage worker, processing events
    // meanwhile; false when one still waits after a time no healthy disk takes. Past the grace a
    // test calls it after an action, before it checks what the handlers did; within it there is
    // nothing to wait for.
    [[nodiscard]] bool WaitForStorage();

private:
    std::string previousFolder_;
    std::shared_ptr<sonabel::app::ProgramServices> services_; // outlives the forms
    RecordedSound sound_; // before application_, so it outlives the forms
    std::unique_ptr<TApplication> application_;
};
