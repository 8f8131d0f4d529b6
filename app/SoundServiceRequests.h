#pragma once

#include "forms/SoundRequests.h"
#include "platform/sound/SoundService.h"

// The browser window's requests, played on the system's sound device.
class SoundServiceRequests final : public sonabel::forms::SoundRequests {
public:
    sonabel::files::PendingRef<sonabel::forms::PlayStart> Play(
        const sonabel::files::FolderRef& folder, const std::string& name) override
    {
        using sonabel::sound::SoundService;
        auto played = SoundService::Instance().PlayIn(folder, name);
        auto started = sonabel::files::MakePending<sonabel::forms::PlayStart>();
        // The callback belongs to `played` and runs from its Set, so it needs no share in it: a
        // share would keep both alive for ever when a superseded request is never answered.
        played->OnReady([answered = played.get(), started] {
            const SoundService::Outcome& outcome = answered->Value();
            started->Set(sonabel::forms::PlayStart {
                outcome.played != SoundService::Played::Nothing, outcome.head });
        });
        return started;
    }
    void Prepare(const sonabel::files::FolderRef& folder, std::vector<std::string> names) override
    {
        sonabel::sound::SoundService::Instance().Prepare(folder, std::move(names));
    }
    void DropPrepared() override { sonabel::sound::SoundService::Instance().DropPrepared(); }
    void Stop() override { sonabel::sound::SoundService::Instance().Stop(); }
};
