#include "app/SoundModule.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace sonabel::app {

std::string SoundModulePath()
{
    if (const char* chosen = std::getenv("SONABEL_SOUND_MODULE"); chosen && *chosen)
        return chosen;
    std::string self(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0)
        return SONABEL_SOUND_MODULE_FROM_PROGRAM;
    self.resize(static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/') + 1) + SONABEL_SOUND_MODULE_FROM_PROGRAM;
}

LoadedSound LoadSoundModule(const std::string& path, const SoundModuleContext& context)
{
    LoadedSound loaded;
    ::dlerror();
    // Every symbol bound now: a library that lacks one fails here, where the window can say
    // so, rather than in the middle of a play. Local, so the module's libraries stay its own.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = ::dlerror();
        loaded.error = error ? error : path + ": cannot be loaded";
        return loaded;
    }
    void* factory = ::dlsym(module, kSoundModuleFactory);
    if (!factory) {
        loaded.error = path + ": not a sound module (no " + kSoundModuleFactory + ")";
        ::dlclose(module);
        return loaded;
    }
    loaded.sound.reset(reinterpret_cast<SoundModuleFactory>(factory)(context));
    if (!loaded.sound)
        loaded.error = path + ": the sound module could not make its sound";
    // Kept loaded even then: what the factory began may have registered exit handlers.
    return loaded;
}

} // namespace sonabel::app
