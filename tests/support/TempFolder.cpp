/*
 * Resolves and removes test folders by byte path, without going through Qt.
 */
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>

namespace sonabel::testsupport {

std::string RealPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return {};
    std::string result = resolved;
    // realpath with a null buffer allocates the result with malloc, so it is freed once copied.
    std::free(resolved);
    return result;
}

std::error_code RemoveTree(const std::string& root)
{
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(root), error);
    return error;
}

} // namespace sonabel::testsupport
