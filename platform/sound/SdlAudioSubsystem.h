#pragma once

namespace sonabel::sound {

// Holds SDL's audio subsystem for its lifetime. SDL's signal handlers stay off: they would turn
// SIGTERM and SIGINT into events that nobody reads, and the program would no longer end when
// the desktop asks it to.
class SdlAudioSubsystem {
public:
    SdlAudioSubsystem();
    ~SdlAudioSubsystem();
    SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
    SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;

    // False when no audio driver could be started; nothing else of SDL's audio may be used then.
    [[nodiscard]] bool ok() const noexcept { return ok_; }

private:
    bool ok_ = false;
};

} // namespace sonabel::sound
