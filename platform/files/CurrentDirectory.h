#pragma once

#include <string>

namespace sonabel::files {

// Makes path the process's current directory. Returns 0 on success, else the I/O code of the
// failure (see IoCode.h); the current directory is then unchanged.
[[nodiscard]] int SetCurrentDirectory(const std::string& path);

// The current directory as the system reports it, exactly its bytes, of any length; "" when it
// cannot be had (it was removed, or a folder above it cannot be read).
[[nodiscard]] std::string CurrentDirectory();

} // namespace sonabel::files
