#pragma once

#include "forms/SoundRequests.h"
#include "platform/files/StorageWorkers.h"
#include "platform/sound/SoundService.h"

// The browser window's requests, played on the system's sound device by a sound service of
// their own, which reads its files on the storage workers it is given.
class SoundServiceRequests final : public sonabel::forms::SoundRequests {
public:
    explicit SoundServiceRequests(sonabel::files::StorageWorkers& workers)
        : service_(workers)
    { }

    sonabel::files::PendingRef<sonabel::forms::PlayStart> Play(
        const sonabel::files::FolderRef& folder, const std::string& name) override
    {
        using sonabel::sound::SoundService;
        return sonabel::files::MapPending(
            service_.PlayIn(folder, name), [](const SoundService::Outcome& outcome) {
                return sonabel::forms::PlayStart { outcome.played != SoundService::Played::Nothing,
                    outcome.head };
            });
    }
    void Prepare(const sonabel::files::FolderRef& folder, std::vector<std::string> names) override
    {
        service_.Prepare(folder, std::move(names));
    }
    void DropPrepared() override { service_.DropPrepared(); }
    void Stop() override { service_.Stop(); }

    // For benchmarks, which read the service's probes.
    [[nodiscard]] sonabel::sound::SoundService& Service() { return service_; }

private:
    sonabel::sound::SoundService service_;
};
