// The sound module's one export. Everything else in the module stays hidden, so that the
// program and the module share nothing but what the program hands the factory.
#include "app/SoundModule.h"
#include "soundmodule/SoundServiceRequests.h"

#include <new>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) sonabel::forms::SoundRequests* sonabel_make_sound(
    const sonabel::app::SoundModuleContext& context)
{
    // Nothing may leave through the C boundary; the program plays nothing then, and says so.
    try {
        return new SoundServiceRequests(context.workers);
    } catch (...) {
        return nullptr;
    }
}

// The program calls the factory by this type; a change on either side must not go unnoticed.
static_assert(std::is_same_v<decltype(&sonabel_make_sound), sonabel::app::SoundModuleFactory>);
