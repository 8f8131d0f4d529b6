#pragma once

#include "platform/files/UniqueFd.h"

#include <string>

namespace sonabel::testsupport {

// A Unix socket bound at `path`: a name in a folder that is neither a file nor a folder, and
// that no open() can read. The socket lives as long as the descriptor; the name stays until it
// is removed. Invalid when the path is too long for a socket or cannot be bound.
[[nodiscard]] files::UniqueFd BindSocketFile(const std::string& path);

} // namespace sonabel::testsupport
