#pragma once

#include "platform/files/Volumes.h"

#include <functional>
#include <vector>

// The mounted volumes as the folder controls see them: read from the machine once, at the
// first use, like drive letters that stay as they were when the program started. Tests hand in
// a fixture instead.
[[nodiscard]] const std::vector<sonabel::files::Volume>& MountedVolumes();
void SetVolumeSourceForTests(std::function<std::vector<sonabel::files::Volume>()> source);
