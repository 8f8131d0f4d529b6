#pragma once

#include "core/CodePage.h"

#include <string>
#include <string_view>
#include <vector>

namespace sonabel::core {

// A file list's mask: one or more wildcard patterns separated by ';' ("*.wav;*.aif"). '*' stands
// for any run of characters, '?' for exactly one character (a double-byte character counts as
// one), and ASCII letter case is ignored. Blanks around a pattern are dropped, empty patterns are
// ignored, and a mask without any pattern matches nothing.
class FileMask {
public:
    explicit FileMask(std::string_view mask, CodePage cp = CodePage::Utf8);

    [[nodiscard]] bool Matches(std::string_view name) const;
    [[nodiscard]] const std::vector<std::string>& Patterns() const { return patterns_; }
    [[nodiscard]] CodePage Encoding() const { return cp_; }

private:
    [[nodiscard]] bool MatchesPattern(std::string_view pattern, std::string_view name) const;
    [[nodiscard]] bool EndsWithSuffix(std::string_view suffix, std::string_view name) const;

    std::vector<std::string> patterns_; // lower-cased once, so a match folds only the name
    // For each pattern, whether it is '*' and ASCII text without wildcards ("*.wav"): those
    // need only a look at the end of the name.
    std::vector<bool> suffixOnly_;
    CodePage cp_;
};

} // namespace sonabel::core
