#pragma once

#include <string>
#include <string_view>

namespace sonabel::files {

// Undoes the escapes the system's own records use for bytes they cannot hold as they are: udev's
// "\x20" in /dev/disk/by-label names, gvfs's "%20" in its mounts' folder names. Each `marker`
// followed by two hex digits (either case) becomes that byte; a marker without them stays as it is.
[[nodiscard]] std::string UnescapeHexBytes(std::string_view text, std::string_view marker);

} // namespace sonabel::files
