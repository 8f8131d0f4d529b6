#pragma once

#include <QString>

#include <string_view>

// How a name given as raw bytes is shown: as UTF-8 when it is valid UTF-8, else as CP932 (names
// from old Japanese archives), else byte for byte as Latin-1, so every name shows as something
// readable and distinct. The bytes themselves are never replaced by what is shown.
[[nodiscard]] QString DisplayName(std::string_view bytes);
