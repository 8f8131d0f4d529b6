#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sonabel::core {

// The encodings a name or path can arrive in: UTF-8 from today's file systems, CP932 (Shift-JIS)
// from old Windows archives and as the original platform spells its texts.
enum class CodePage { Utf8, Cp932 };

// Whether byte opens a two-byte CP932 character (0x81-0x9F, 0xE0-0xFC).
[[nodiscard]] bool IsCp932LeadByte(unsigned char byte);

[[nodiscard]] char AsciiLower(char c);
// Lower-cases the ASCII letters only; every other byte stays as it is.
[[nodiscard]] std::string AsciiLower(std::string_view text);
[[nodiscard]] bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The length in bytes of the character that starts at pos (pos < text.size()). A broken
// sequence counts as one byte per character, so every position is reached and none is skipped.
[[nodiscard]] std::size_t CharLength(std::string_view text, std::size_t pos, CodePage cp);

// Whether the last character of text is the single-byte character ch; in CP932 a trail byte is
// never taken for it (表 is 0x95 0x5C).
[[nodiscard]] bool EndsWithChar(std::string_view text, char ch, CodePage cp);

} // namespace sonabel::core
