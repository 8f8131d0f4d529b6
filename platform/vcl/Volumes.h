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
// The kernel's volumes alone. The folder list roots its chain in these: a share the desktop
// mounted is a folder inside the session's runtime folder, and the chain shows it there, the
// same before the shares are read and after.
[[nodiscard]] const std::vector<sonabel::files::Volume>& KernelVolumes();
// The shares the desktop has mounted (DesktopShares.h) follow the kernel's volumes in
// MountedVolumes, once read on a storage worker: they replace the shares given before. The
// kernel's volumes keep their places.
void SetDesktopShares(std::vector<sonabel::files::Volume> shares);
// The table must outlive every use of the volumes.
void SetVolumeTable(const sonabel::files::MountTable& table);
void SetVolumeSourceForTests(std::function<std::vector<sonabel::files::Volume>()> source);
