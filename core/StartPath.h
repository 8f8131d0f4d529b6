#pragma once

#include <string>
#include <string_view>

namespace sonabel::core {

// The path given at start-up taken from the folder it was given in: a relative path is joined
// to that folder byte for byte, "." and ".." left for the system to resolve. Empty when the
// path is relative and the folder is unknown (it was removed, or cannot be read).
[[nodiscard]] std::string AbsoluteStartPath(std::string_view currentFolder, std::string_view path);

struct FolderAndName {
    std::string folder;
    std::string name;
};
// An absolute file path cut at its last '/': "/a/b.wav" gives "/a" and "b.wav", "/b.wav" gives
// "/" and "b.wav".
[[nodiscard]] FolderAndName SplitFolderAndName(std::string_view path);

// Whether the WAV list shows a file of this name: it matches the file list's "*.wav" (letter
// case ignored) and is not hidden.
[[nodiscard]] bool IsListedWavName(std::string_view name);

// Why a path given at start-up cannot be opened.
enum class StartFailure {
    None,
    System, // the system refused, with an errno
    NotListed, // a regular file, but not one the WAV list shows
    NotFileOrFolder, // a FIFO, socket or device
};

// The reason a start-up path fails, for the one-line message; errorText is the system's text
// for StartFailure::System.
[[nodiscard]] std::string StartFailureText(StartFailure failure, std::string_view errorText);

} // namespace sonabel::core
