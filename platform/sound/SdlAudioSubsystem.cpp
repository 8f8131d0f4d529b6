#include "platform/sound/SdlAudioSubsystem.h"

#include "platform/sound/AudioDrivers.h"

#include <SDL.h>

#include <dlfcn.h>

namespace sonabel::sound {
namespace {

void IgnoreAlsaError(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
    const char* /*format*/, ...)
{ }

// ALSA's library prints a dozen lines on stderr for every open of a default device it does not
// have, at each play while the desktop's server is away; the program says why once instead. The
// library is SDL's own copy, already loaded by its driver: nothing is loaded for this.
void QuietAlsa()
{
    void* alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!alsa)
        return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
        set(&IgnoreAlsaError);
    ::dlclose(alsa);
}

} // namespace
SdlAudioSubsystem::SdlAudioSubsystem(bool pipeWireFirst, RemovedHandler onRemoved, void* context)
    : onRemoved_(onRemoved)
    , context_(context)
{
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    // At the normal priority, so what the environment says still wins.
    if (!DriverChosenByUser())
        SDL_SetHint(SDL_HINT_AUDIODRIVER, ProgramDriverOrder(pipeWireFirst));
    // The name the desktop's sound settings list the program's stream under.
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Sonabel");
    ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!ok_)
        return;
    if (const char* name = SDL_GetCurrentAudioDriver())
        driver_ = name;
    if (driver_ == "alsa")
        QuietAlsa();
    // A removal is only posted as an event: the event queue must exist to hear of it.
    if (onRemoved_ && SDL_InitSubSystem(SDL_INIT_EVENTS) == 0) {
        events_ = true;
        SDL_AddEventWatch(&SdlAudioSubsystem::Watch, this);
    }
}

int SdlAudioSubsystem::Watch(void* self, SDL_Event* event)
{
    auto* subsystem = static_cast<SdlAudioSubsystem*>(self);
    if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0)
        subsystem->onRemoved_(subsystem->context_);
    return 0;
}

bool SdlAudioSubsystem::hasOutputs() const noexcept
{
    return ok_ && SDL_GetNumAudioDevices(0) > 0;
}

void SdlAudioSubsystem::forgetEvents() noexcept
{
    // Nobody reads SDL's queue: what the watch has seen is dropped so that it cannot grow.
    if (events_)
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

SdlAudioSubsystem::~SdlAudioSubsystem()
{
    if (events_) {
        SDL_DelEventWatch(&SdlAudioSubsystem::Watch, this);
        forgetEvents();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    if (ok_)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace sonabel::sound
