#pragma once

#include "platform/files/Volumes.h"
#include "platform/vcl/TApplication.h"
#include "tests/forms/RecordedSound.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

// The program as its entry builds it, for tests that drive the real forms: the application
// object titled as in the program and Form1, Form2 and Form3 created in that order, with the
// process started in `startFolder`. Message boxes answer from the application's queue (see
// TApplication::QueueMessageBoxAnswer); a box asked with an empty queue fails the test rather
// than waiting for a click. The volumes the drive boxes list are a fixture (by default one
// fixed volume mounted at "/"), so tests do not depend on this machine's mounts. The browser
// window plays on a RecordedSound, so tests assert on its requests and need no sound device.
// Destroying it destroys the forms and goes back to the folder the test was in.
class ProgramUnderTest {
public:
    explicit ProgramUnderTest(
        const QString& startFolder, std::vector<sonabel::files::Volume> volumes = { RootVolume() });
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    [[nodiscard]] TApplication& App() { return *application_; }
    [[nodiscard]] RecordedSound& Sound() { return sound_; }
    // Shows the browser window as the message loop would at start-up (its OnShow fills the
    // WAV list) and waits until it is exposed and active.
    void ShowMainForm();

    [[nodiscard]] static sonabel::files::Volume RootVolume();

private:
    std::string previousFolder_;
    RecordedSound sound_; // before application_, so it outlives the forms
    std::unique_ptr<TApplication> application_;
};
