#pragma once

#include <string>

namespace sonabel::forms {

// What the browser window asks of the sound it is given: play one file, or stop. The program
// hands it the real sound service; window tests hand it a recorder, so they need no sound device
// and never wait for audio.
//
// Threading: implementations take requests from any thread; the window makes them from the GUI
// thread or from its workers.
class SoundRequests {
public:
    virtual ~SoundRequests() = default;

    // Plays `name` once, cutting off whatever plays. A relative name is resolved against the
    // current directory at the moment of the call.
    virtual void Play(const std::string& name) = 0;
    // Ends whatever plays; does nothing when nothing does.
    virtual void Stop() = 0;

protected:
    SoundRequests() = default;
    SoundRequests(const SoundRequests&) = default;
    SoundRequests& operator=(const SoundRequests&) = default;
};

// The sound of a window that was given none: every request is dropped.
class NoSound final : public SoundRequests {
public:
    void Play(const std::string& /*name*/) override { }
    void Stop() override { }
};

} // namespace sonabel::forms
