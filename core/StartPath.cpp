/*
 * Turns a path given at start-up into an absolute one and cuts it into folder and name. It also
 * decides whether the WAV list would show that name, and words a start failure for its one-line
 * message.
 */
#include "core/StartPath.h"

#include "core/FileMask.h"
#include "core/PathRule.h"

namespace sonabel::core {

std::string AbsoluteStartPath(std::string_view currentFolder, std::string_view path)
{
    // A leading '/' means the path is already absolute, so it is returned as given even when
    // currentFolder is empty.
    if (!path.empty() && path.front() == '/')
        return std::string(path);
    // A relative path with no known folder gives the empty string, which is the failure result.
    if (currentFolder.empty())
        return {};
    return JoinPath(currentFolder, path);
}

FolderAndName SplitFolderAndName(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    // A bare name has no folder part, so "b.wav" gives "." and "b.wav".
    if (slash == std::string_view::npos)
        return { ".", std::string(path) };
    // A slash at index 0 keeps the root "/" rather than an empty folder, and a trailing slash, as
    // in "/a/", gives an empty name.
    return { slash == 0 ? std::string("/") : std::string(path.substr(0, slash)),
        std::string(path.substr(slash + 1)) };
}

bool IsListedWavName(std::string_view name)
{
    // The browser window's file list has this mask; hidden names never reach its list.
    static const FileMask kListedMask("*.wav");
    // Empty names and dot-leading names are rejected before the mask is tried, so ".x.wav" is
    // false.
    return !name.empty() && name.front() != '.' && kListedMask.Matches(name);
}

std::string StartFailureText(StartFailure failure, std::string_view errorText)
{
    switch (failure) {
    case StartFailure::None:
        return {};
    case StartFailure::System:
        return std::string(errorText);
    case StartFailure::NotListed:
        return "not a WAV file the list shows (a visible *.wav file)";
    case StartFailure::NotFileOrFolder:
        return "not a folder or a regular file";
    }
    // Reached only for a value outside the listed enumerators, and gives empty text.
    return {};
}

} // namespace sonabel::core
