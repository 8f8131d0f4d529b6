/*
 * Turns the argument words into a CommandLine and builds the texts printed for each outcome.
 * ParseCommandLine returns at the first help, version or unknown option, or at a second path.
 * MisuseText adds the usage after the problem line, and CannotOpenText escapes control bytes
 * before quoting a path.
 */
#include "core/CommandLine.h"

#include <cstdio>

namespace sonabel::core {

CommandLine ParseCommandLine(const std::vector<std::string>& words)
{
    CommandLine line;
    bool optionsEnded = false;
    for (const std::string& word : words) {
        // Requiring at least two bytes makes a lone "-" and an empty word paths. After "--", no
        // word is read as an option.
        const bool looksLikeOption = !optionsEnded && word.size() > 1 && word[0] == '-';
        if (looksLikeOption && word == "--") {
            optionsEnded = true;
            continue;
        }
        if (looksLikeOption && (word == "--help" || word == "-h")) {
            // Returning here drops any path seen earlier, so "dir --help" still gives Help.
            return CommandLine { CommandLine::Action::Help, {}, false, {} };
        }
        if (looksLikeOption && word == "--version") {
            return CommandLine { CommandLine::Action::Version, {}, false, {} };
        }
        if (looksLikeOption) {
            return CommandLine { CommandLine::Action::Misuse, {}, false,
                "unknown option '" + word + "'" };
        }
        // A second path is misuse even after "--", so "a -- b" is rejected.
        if (line.hasPath) {
            return CommandLine { CommandLine::Action::Misuse, {}, false,
                "only one folder or file can be opened" };
        }
        line.path = word;
        line.hasPath = true;
    }
    return line;
}

std::string UsageText()
{
    return "Usage: sonabel [PATH]\n"
           "Browse folders of WAV files and listen to them.\n"
           "\n"
           "With a folder, the window opens in it; with a WAV file, it opens in the file's\n"
           "folder and plays the file. Without PATH it opens in the current directory.\n"
           "While a window is open, a new launch hands PATH to that window.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n";
}

std::string VersionText(std::string_view version)
{
    return "sonabel " + std::string(version) + "\n";
}

std::string MisuseText(const CommandLine& line)
{
    return "sonabel: " + line.problem + "\n" + UsageText();
}

std::string CannotOpenText(std::string_view path, std::string_view reason)
{
    std::string shown;
    shown.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // Only control bytes are escaped, for example a newline becomes "\x0a". Bytes from 0x80 up
        // pass through, so UTF-8 names keep their bytes. Five bytes hold the four characters and
        // the NUL.
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return "sonabel: cannot open '" + shown + "': " + std::string(reason) + "\n";
}

} // namespace sonabel::core
