#pragma once

#include "forms/SoundRequests.h"
#include "platform/files/StorageWorkers.h"

#include <memory>
#include <string>

// The sound back end lives in a module of its own (SDL, libsndfile and the codec libraries
// behind it), so the program's start-up does not load them: the window is up before they are.
namespace sonabel::app {

// What the program hands the module's factory: its own services, which the module uses
// instead of making its own, and which outlive the module's sound.
struct SoundModuleContext {
    files::StorageWorkers& workers; // the module's files are read on the program's workers
};

// The one name the module exports: makes the window's sound on the system's sound service, or
// returns nullptr when it cannot.
inline constexpr const char* kSoundModuleFactory = "sonabel_make_sound";
using SoundModuleFactory = forms::SoundRequests* (*)(const SoundModuleContext& context);

// SONABEL_SOUND_MODULE when it is set and not empty; otherwise the module's place beside the
// program's private libraries, found from where the program itself is (the same relative
// place in the build tree and once installed).
[[nodiscard]] std::string SoundModulePath();

struct LoadedSound {
    std::unique_ptr<forms::SoundRequests> sound; // none when the module could not be used
    std::string error; // why not, for a person to read
};

// Loads the module at `path` and makes its sound with `context`. A module once loaded stays
// for the life of the process: its code runs until the last storage job it gave ends.
[[nodiscard]] LoadedSound LoadSoundModule(
    const std::string& path, const SoundModuleContext& context);

} // namespace sonabel::app
