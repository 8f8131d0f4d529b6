#pragma once

#include <string>
#include <system_error>

// For tests that make names which are not UTF-8 in a temporary folder: Qt never sees such
// names, so QTemporaryDir cannot remove them, and the folder is handled here as bytes.
namespace sonabel::testsupport {

// `path` with every symbolic link resolved, as getcwd would name it; empty when it cannot be
// resolved.
[[nodiscard]] std::string RealPath(const std::string& path);

// Removes the folder and everything in it, names as bytes.
[[nodiscard]] std::error_code RemoveTree(const std::string& root);

} // namespace sonabel::testsupport
