#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonabel::core {

// What the words after the program's name ask for. The program takes at most one folder or
// file to start in, and two options; the window system's own options are never taken.
struct CommandLine {
    enum class Action { Open, Help, Version, Misuse };
    Action action = Action::Open;
    // For Open: the folder or file, exactly its bytes; empty when none was given.
    std::string path;
    bool hasPath = false;
    // For Misuse: what was wrong, as the message names it.
    std::string problem;
};

// "--help" and "--version" answer at once, whatever follows them; "--" makes every later word
// a path, so a file named like an option can still be opened. A lone "-" is a path.
[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& words);

// What --help prints, and what a misuse prints after its own line.
[[nodiscard]] std::string UsageText();
[[nodiscard]] std::string VersionText(std::string_view version);
// One line naming what was wrong, then the usage.
[[nodiscard]] std::string MisuseText(const CommandLine& line);
// One line naming a path that cannot be opened and why. The path keeps its bytes, but control
// characters are shown escaped, so the message stays on one line.
[[nodiscard]] std::string CannotOpenText(std::string_view path, std::string_view reason);

} // namespace sonabel::core
