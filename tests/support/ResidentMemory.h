#pragma once

// The memory this process holds in RAM right now, from /proc/self/statm; 0 when unreadable.
namespace sonabel::testsupport {

[[nodiscard]] double ResidentBytes();
[[nodiscard]] inline double ResidentMiB()
{
    return ResidentBytes() / (1024.0 * 1024.0);
}

} // namespace sonabel::testsupport
