#pragma once

#include <string>
#include <string_view>

namespace sonabel::files {

// The mount point that holds an absolute path: the longest one of /proc/self/mountinfo's
// lines that contains it, a whole component at a time (/mnt/a holds /mnt/a/x, not /mnt/ab).
// Judged by the path alone, so it never touches the volume, which may be one that stalls.
// Empty for a relative path or when no line holds it.
[[nodiscard]] std::string MountPointIn(std::string_view mountinfo, std::string_view path);
// The same from this process's own mount table.
[[nodiscard]] std::string MountPointOf(std::string_view path);

} // namespace sonabel::files
