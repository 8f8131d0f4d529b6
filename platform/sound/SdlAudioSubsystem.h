#pragma once

#include <string>

union SDL_Event;

namespace sonabel::sound {

// Holds SDL's audio subsystem for its lifetime: while one is held, SDL keeps the driver it chose
// when the first was made; SDL chooses again only once none is held. SDL's signal handlers stay
// off: they would turn SIGTERM and SIGINT into events that nobody reads, and the program would
// no longer end when the desktop asks it to.
//
// Threading: make and destroy it on the thread that opens and closes the devices; making one
// can wait on a sound server that hangs. `onRemoved` runs on SDL's audio thread when SDL finds
// an open output device gone; it must only flag and wake.
class SdlAudioSubsystem {
public:
    using RemovedHandler = void (*)(void* context);

    // `pipeWireFirst`: see ProgramDriverOrder.
    explicit SdlAudioSubsystem(
        bool pipeWireFirst = true, RemovedHandler onRemoved = nullptr, void* context = nullptr);
    ~SdlAudioSubsystem();
    SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
    SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;

    // False when no audio driver could be started; nothing else of SDL's audio may be used then.
    [[nodiscard]] bool ok() const noexcept { return ok_; }
    // The driver SDL chose ("pulseaudio", "alsa" ...), empty when none.
    [[nodiscard]] const std::string& driver() const noexcept { return driver_; }

    // Whether SDL's driver knows of any output device.
    [[nodiscard]] bool hasOutputs() const noexcept;
    // Drops the events SDL queued meanwhile (devices added and removed).
    void forgetEvents() noexcept;

private:
    static int Watch(void* self, SDL_Event* event);

    bool ok_ = false;
    bool events_ = false;
    std::string driver_;
    RemovedHandler onRemoved_;
    void* context_;
};

} // namespace sonabel::sound
