#pragma once

#include "platform/files/EntryKind.h"

#include <functional>
#include <string>
#include <string_view>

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
// Hands every entry, hidden ones included, with its kind (links followed) to `visit` as it
// arrives, so a large folder costs no list of its own here. Says NotMapped, having visited
// nothing, when GIO cannot be loaded, when its file layer does not map the path to a share (it
// is not gvfs, or the path is no share's), or when the folder cannot be read through it: the
// caller then reads the folder itself. A read that fails after some entries ends there, as a
// folder's own read that fails part way does. Blocks for as long as the share takes; call it on
// a storage worker.
//
// Threading: may be called from any thread, several at a time.
enum class DesktopRead { Read, NotMapped };
using DesktopEntry = std::function<void(std::string_view name, EntryKind kind)>;
[[nodiscard]] DesktopRead ReadThroughDesktop(const std::string& folder, const DesktopEntry& visit);

} // namespace sonabel::files
