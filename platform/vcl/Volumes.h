#pragma once

#include "platform/files/MountTable.h"
#include "platform/files/Volumes.h"

#include <functional>
#include <memory>
#include <vector>

// The mounted volumes as the folder controls see them: the kernel's read once, at the first use,
// from the mount table the program's start hands in (none handed in: no volumes); the
// desktop's shares as they come and go. Tests hand in a fixture instead, which takes
// the table's place.
[[nodiscard]] const std::vector<sonabel::files::Volume>& MountedVolumes();
// The kernel's volumes alone. The folder list roots its chain in these: a share the desktop
// mounted is a folder inside the session's runtime folder, and the chain shows it there, the
// same before the shares are read and after.
[[nodiscard]] const std::vector<sonabel::files::Volume>& KernelVolumes();
// The shares the desktop has mounted (DesktopShares.h) follow the kernel's volumes in
// MountedVolumes, once read off the window's thread: they replace the shares given before. The
// kernel's volumes keep their places.
void SetDesktopShares(std::vector<sonabel::files::Volume> shares);
// Follows the shares the desktop mounts and unmounts (DesktopSharesWatch) while a returned
// token lives, on the table the first caller hands in, which must outlive the tokens: each
// change replaces the shares in MountedVolumes on the UI thread, then runs every live token's
// `changed`. No watch where the application has no mailbox to the UI thread. UI thread only.
[[nodiscard]] std::shared_ptr<void> FollowDesktopShares(
    const sonabel::files::MountTable& table, std::function<void()> changed);
// The table must outlive every use of the volumes.
void SetVolumeTable(const sonabel::files::MountTable& table);
void SetVolumeSourceForTests(std::function<std::vector<sonabel::files::Volume>()> source);
