#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonabel::core {

// The order people expect of a file list: ASCII letter case ignored, and runs of digits compared
// by their value ("kick 2.wav" before "kick 10.wav"). Names that tie (A.WAV and a.wav, or "x01"
// and "x1") are then ordered by their raw bytes, so the order is total and the same on every
// run. Returns <0, 0 or >0; 0 only for byte-identical names.
[[nodiscard]] int CompareNames(std::string_view a, std::string_view b);

struct NameLess {
    [[nodiscard]] bool operator()(std::string_view a, std::string_view b) const
    {
        return CompareNames(a, b) < 0;
    }
};

// A byte string whose plain byte order (std::string's <) is CompareNames' order before its
// tie-break: letters folded, and each digit run written as a marker that sorts where a digit
// does, its length without leading zeros, then those digits. Two names compare as CompareNames
// says when their keys are compared first and their raw bytes only when the keys are equal.
[[nodiscard]] std::string NameOrderKey(std::string_view name);

// Sorts names into the order of NameLess. Each name's key is made once, so a large folder costs
// plain byte comparisons instead of a natural comparison per step.
void SortNames(std::vector<std::string>& names);

} // namespace sonabel::core
