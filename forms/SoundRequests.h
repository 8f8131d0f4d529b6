#pragma once

#include "platform/files/FolderHandle.h"
#include "platform/files/Pending.h"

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

    // Plays `name` of `folder` (nullptr: the current directory) once, cutting off whatever
    // plays. Returns at once, never waiting on the file's volume; the result is set once the
    // sound is under way (true) or cannot start (false). A later request supersedes one that
    // still waits on its volume.
    virtual files::PendingRef<bool> Play(const files::FolderRef& folder, const std::string& name)
        = 0;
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
    files::PendingRef<bool> Play(
        const files::FolderRef& /*folder*/, const std::string& /*name*/) override
    {
        auto dropped = files::MakePending<bool>();
        dropped->Set(false);
        return dropped;
    }
    void Stop() override { }
};

} // namespace sonabel::forms
