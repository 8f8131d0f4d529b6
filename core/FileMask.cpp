#include "core/FileMask.h"

namespace sonabel::core {
namespace {

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Folds only single-byte characters: in CP932 the trail byte of a double-byte character can be an
// ASCII letter (0x82 0x61 is not 0x82 0x41), and folding it would name another character.
std::string LowerSingleByteChars(std::string_view text, CodePage cp)
{
    std::string lowered(text);
    for (std::size_t pos = 0; pos < lowered.size();) {
        const std::size_t length = CharLength(lowered, pos, cp);
        if (length == 1)
            lowered[pos] = AsciiLower(lowered[pos]);
        pos += length;
    }
    return lowered;
}

} // namespace

FileMask::FileMask(std::string_view mask, CodePage cp)
    : cp_(cp)
{
    while (true) {
        const std::size_t separator = mask.find(';');
        const std::string_view pattern = TrimBlanks(mask.substr(0, separator));
        if (!pattern.empty())
            patterns_.push_back(LowerSingleByteChars(pattern, cp));
        if (separator == std::string_view::npos)
            break;
        mask.remove_prefix(separator + 1);
    }
}

bool FileMask::Matches(std::string_view name) const
{
    for (const std::string& pattern : patterns_) {
        if (MatchesPattern(pattern, name))
            return true;
    }
    return false;
}

// Greedy matching with one backtrack point, the last '*': linear in practice and never
// exponential. Both texts advance a whole character at a time, so in CP932 a trail byte is never
// matched on its own and '?' takes a double-byte character whole.
bool FileMask::MatchesPattern(std::string_view pattern, std::string_view name) const
{
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        const std::size_t nameLength = CharLength(name, n, cp_);
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        if (p < pattern.size()) {
            const std::size_t patternLength = CharLength(pattern, p, cp_);
            bool same = false;
            if (pattern[p] == '?') {
                same = true;
                ++p;
            } else if (patternLength == nameLength) {
                same = nameLength == 1
                    ? pattern[p] == AsciiLower(name[n])
                    : pattern.compare(p, patternLength, name, n, nameLength) == 0;
                if (same)
                    p += patternLength;
            }
            if (same) {
                n += nameLength;
                continue;
            }
        }
        if (starP == std::string_view::npos)
            return false;
        starN += CharLength(name, starN, cp_);
        n = starN;
        p = starP;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace sonabel::core
