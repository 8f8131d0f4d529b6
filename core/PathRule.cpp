/*
 * Joins a path with one append each of the folder, an optional separator and the name, into a
 * buffer reserved up front.
 */
#include "core/PathRule.h"

namespace sonabel::core {

std::string JoinPath(
    std::string_view folder, std::string_view name, Separator separator, CodePage codePage)
{
    // The enum's values are the separator characters themselves, so the cast yields '\\' or '/'.
    const char sep = static_cast<char>(separator);
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    if (!EndsWithChar(folder, sep, codePage))
        path.push_back(sep);
    path.append(name);
    return path;
}

} // namespace sonabel::core
