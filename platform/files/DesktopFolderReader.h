#pragma once

#include "platform/files/EntryKind.h"

#include <optional>
#include <string>
#include <vector>

namespace sonabel::files {

// A folder read through the desktop's own file layer (GIO), for folders on a share as the
// desktop mounts it: gvfs's FUSE client gives every directory entry an unknown type, and a
// stat of each name costs several round trips to the server, one at a time, where GIO's
// enumerator has the types with the names, a batch per exchange. gvfs maps a path under its
// FUSE folder back to its share when it is GIO's default file layer.
//
// GIO is loaded on the first call, never at the program's start, and only callers that know
// the folder is on gvfs's FUSE volume call: a local folder never starts gvfs's daemons.
//
// Gives every entry, hidden ones included, with its kind (links followed); nothing when GIO
// cannot be loaded, when its file layer does not map the path to a share (it is not gvfs, or
// the path is no share's), or when the folder cannot be read through it: the caller then reads
// the folder itself. Blocks for as long as the share takes; call it on a storage worker.
//
// Threading: may be called from any thread, several at a time.
[[nodiscard]] std::optional<std::vector<TypedEntry>> ReadThroughDesktop(const std::string& folder);

} // namespace sonabel::files
