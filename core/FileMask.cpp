#include "core/FileMask.h"

#include <algorithm>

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

bool IsStarThenAsciiText(std::string_view pattern)
{
    if (pattern.empty() || pattern.front() != '*')
        return false;
    return std::all_of(pattern.begin() + 1, pattern.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '*' && c != '?'; });
}

} // namespace

FileMask::FileMask(std::string_view mask, CodePage cp)
    : cp_(cp)
{
    while (true) {
        const std::size_t separator = mask.find(';');
        const std::string_view pattern = TrimBlanks(mask.substr(0, separator));
        if (!pattern.empty()) {
            patterns_.push_back(LowerSingleByteChars(pattern, cp));
            suffixOnly_.push_back(IsStarThenAsciiText(patterns_.back()));
        }
        if (separator == std::string_view::npos)
            break;
        mask.remove_prefix(separator + 1);
    }
}

bool FileMask::Matches(std::string_view name) const
{
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        const std::string_view pattern = patterns_[i];
        if (suffixOnly_[i] ? EndsWithSuffix(pattern.substr(1), name)
                           : MatchesPattern(pattern, name))
            return true;
    }
    return false;
}

// What MatchesPattern says of '*' and ASCII text: the name's last bytes must be that text, letter
// case ignored, and the text must begin a character, since '*' takes whole characters only. In
// UTF-8 an ASCII byte always begins one; in CP932 it may be the trail byte of the character
// before, which only a walk from the start can tell.
bool FileMask::EndsWithSuffix(std::string_view suffix, std::string_view name) const
{
    if (name.size() < suffix.size())
        return false;
    const std::size_t start = name.size() - suffix.size();
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (AsciiLower(name[start + i]) != suffix[i])
            return false;
    }
    if (cp_ == CodePage::Utf8)
        return true;
    std::size_t pos = 0;
    while (pos < start)
        pos += CharLength(name, pos, cp_);
    return pos == start;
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
