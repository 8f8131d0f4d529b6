#pragma once

#include "core/CodePage.h"

#include <string>
#include <string_view>

namespace sonabel::core {

enum class Separator : char { Backslash = '\\', Slash = '/' };

// Joins a folder and a bare name with exactly one separator: the folder, then the separator
// unless the folder already ends in it, then the name. Whether it ends in the separator is
// judged by characters, so in CP932 the trail byte of 表 (0x95 0x5C) does not count. An empty
// folder does not end in the separator and therefore gives the name under the root.
// C:\ + kick.wav = C:\kick.wav; C:\Sounds\Drums + kick.wav = C:\Sounds\Drums\kick.wav;
// / + kick.wav = /kick.wav; /home/a + kick.wav = /home/a/kick.wav.
[[nodiscard]] std::string JoinPath(std::string_view folder, std::string_view name,
    Separator separator = Separator::Slash, CodePage codePage = CodePage::Utf8);

} // namespace sonabel::core
