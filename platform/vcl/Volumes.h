#pragma once

#include "platform/files/MountTable.h"
#include "platform/files/Volumes.h"

#include <functional>
#include <vector>

// The mounted volumes as the folder controls see them: read once, at the first use, like drive
// letters that stay as they were when the program started, from the mount table the program's
// start hands in (none handed in: no volumes). Tests hand in a fixture instead, which takes
// the table's place.
[[nodiscard]] const std::vector<sonabel::files::Volume>& MountedVolumes();
// The shares the desktop has mounted (DesktopShares.h) follow the volumes, once read on a
// storage worker: they replace the shares given before. The kernel's volumes keep their places.
void SetDesktopShares(std::vector<sonabel::files::Volume> shares);
// The table must outlive every use of the volumes.
void SetVolumeTable(const sonabel::files::MountTable& table);
void SetVolumeSourceForTests(std::function<std::vector<sonabel::files::Volume>()> source);
