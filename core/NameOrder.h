#pragma once

#include <string_view>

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

} // namespace sonabel::core
