#pragma once

#include "forms/SoundRequests.h"
#include "platform/files/StorageWorkers.h"
#include "platform/sound/SoundService.h"

#include <cstdlib>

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
        if (readAhead_)
            service_.Prepare(folder, std::move(names));
    }
    void DropPrepared() override { service_.DropPrepared(); }
    void Stop() override { service_.Stop(); }

    // For benchmarks, which read the service's probes.
    [[nodiscard]] sonabel::sound::SoundService& Service() { return service_; }

private:
    // SONABEL_NO_READ_AHEAD=1 (a diagnostic setting): neighbours are not read ahead, so every
    // step opens its file when it is asked for, which is how the real program is measured
    // without read-ahead.
    static bool ReadAheadWanted()
    {
        const char* off = std::getenv("SONABEL_NO_READ_AHEAD");
        return !off || !*off || std::string(off) == "0";
    }

    sonabel::sound::SoundService service_;
    const bool readAhead_ = ReadAheadWanted();
};
