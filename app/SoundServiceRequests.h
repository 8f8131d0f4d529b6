#pragma once

#include "forms/SoundRequests.h"
#include "platform/sound/SoundService.h"

// The browser window's requests, played on the system's sound device.
class SoundServiceRequests final : public sonabel::forms::SoundRequests {
public:
    void Play(const std::string& name) override
    {
        sonabel::sound::SoundService::Instance().Play(name);
    }
    void Stop() override { sonabel::sound::SoundService::Instance().Stop(); }
};
