#include "platform/sound/SdlAudioSubsystem.h"

#include <SDL.h>

namespace sonabel::sound {

SdlAudioSubsystem::SdlAudioSubsystem()
{
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

SdlAudioSubsystem::~SdlAudioSubsystem()
{
    if (ok_)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace sonabel::sound
