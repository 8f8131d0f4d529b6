#pragma once

#include "platform/files/CopySlots.h"
#include "platform/files/MountTable.h"
#include "platform/files/StorageWorkers.h"

namespace sonabel::app {

// The services the program's start makes and hands to its windows and its sound module: one
// mount table, the storage workers whose lanes it keys, and the copies' slots per volume.
struct ProgramServices {
    files::MountTable mounts;
    files::StorageWorkers workers { mounts };
    files::CopySlots copySlots { mounts };
};

} // namespace sonabel::app
