#pragma once

#include "platform/files/FolderHandle.h"
#include "platform/files/Pending.h"

#include <optional>
#include <string>
#include <vector>

namespace sonabel::forms {

// What a play request found, once its sound is under way or cannot start.
struct PlayStart {
    bool started = false; // the file's sound or the default sound is under way
    // The file's first bytes (at most core::kWaveHeaderSize), read by the play itself, so the
    // window need not ask a slow volume for them again; none when the play did not read them.
    std::optional<std::vector<unsigned char>> head;
};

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
    // sound is under way or cannot start. A later request supersedes one that still waits on
    // its volume.
    virtual files::PendingRef<PlayStart> Play(
        const files::FolderRef& folder, const std::string& name)
        = 0;
    // The names of `folder` the window expects to be asked for next, nearest first: they are
    // read ahead so that a step to one sounds at once. Replaces what an earlier call named.
    virtual void Prepare(const files::FolderRef& folder, std::vector<std::string> names) = 0;
    // Forgets whatever was read ahead: the list was read again and may name other files.
    virtual void DropPrepared() = 0;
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
    files::PendingRef<PlayStart> Play(
        const files::FolderRef& /*folder*/, const std::string& /*name*/) override
    {
        auto dropped = files::MakePending<PlayStart>();
        dropped->Set(PlayStart {});
        return dropped;
    }
    void Prepare(const files::FolderRef& /*folder*/, std::vector<std::string> /*names*/) override {
    }
    void DropPrepared() override { }
    void Stop() override { }
};

} // namespace sonabel::forms
