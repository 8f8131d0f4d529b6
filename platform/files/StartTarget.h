#pragma once

#include "core/StartPath.h"

#include <string>

namespace sonabel::files {

// Where a path given at start-up (or handed over by a later launch) takes the browser window.
struct StartTarget {
    // The folder to browse, absolute, as the current directory will name it once entered.
    std::string folder;
    // A WAV file's bare name in that folder (links keep their own name); empty for a folder.
    std::string name;
    core::StartFailure failure = core::StartFailure::None;
    int error = 0; // the errno, for StartFailure::System

    [[nodiscard]] bool Usable() const { return failure == core::StartFailure::None; }
};

// Checks an absolute path as the window would use it, without blocking on anything it names:
// a folder must be readable and enterable; a file must be a regular file (or a link to one)
// that the WAV list shows, readable, in a folder that is readable too. Nothing is changed.
[[nodiscard]] StartTarget ResolveStartTarget(const std::string& path);

} // namespace sonabel::files
