#pragma once

#include "forms/SoundRequests.h"
#include "platform/sound/SoundService.h"

// The browser window's requests, played on the system's sound device.
class SoundServiceRequests final : public sonabel::forms::SoundRequests {
public:
    sonabel::files::PendingRef<bool> Play(
        const sonabel::files::FolderRef& folder, const std::string& name) override
    {
        using Played = sonabel::sound::SoundService::Played;
        auto played = sonabel::sound::SoundService::Instance().PlayIn(folder, name);
        auto started = sonabel::files::MakePending<bool>();
        played->OnReady([played, started] { started->Set(played->Value() != Played::Nothing); });
        return started;
    }
    void Stop() override { sonabel::sound::SoundService::Instance().Stop(); }
};
