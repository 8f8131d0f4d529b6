#pragma once

#include "platform/files/UniqueFd.h"

#include <string>

namespace sonabel::files {

// Opens a regular file (or a link to one) for reading only, without ever blocking: a FIFO,
// socket or device named like a sound file would otherwise hang the caller in open() or in
// the first read. The name may be relative (to the current directory or to dirFd).
// Returns an invalid fd and sets errno when the file cannot be opened or is not a regular
// file (EISDIR for a folder, EINVAL for anything else that is not a regular file).
[[nodiscard]] UniqueFd OpenForReading(const std::string& name);
[[nodiscard]] UniqueFd OpenForReadingAt(int dirFd, const std::string& name);

} // namespace sonabel::files
