#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace sonabel::files {

// The first `count` bytes of a file named in a held folder, opened without blocking (a FIFO
// named like a sound never hangs the reader); fewer when the file is shorter. Nothing when it
// cannot be opened as a regular file.
[[nodiscard]] std::optional<std::vector<unsigned char>> ReadFileStart(
    int folderFd, const std::string& name, std::size_t count);

} // namespace sonabel::files
