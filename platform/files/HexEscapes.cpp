/*
 * Turns each marker followed by two hex digits into one byte, and copies every other character as
 * it is.
 */
#include "platform/files/HexEscapes.h"

namespace sonabel::files {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string UnescapeHexBytes(std::string_view text, std::string_view marker)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t digits = i + marker.size();
        // Both digits must lie inside text. With marker "%" and text "a%2", at i 1 digits is 2,
        // and 3 < 3 fails, so "%2" is copied as it is.
        if (!marker.empty() && text.substr(i).starts_with(marker) && digits + 1 < text.size()
            && HexValue(text[digits]) >= 0 && HexValue(text[digits + 1]) >= 0) {
            bytes += static_cast<char>(HexValue(text[digits]) * 16 + HexValue(text[digits + 1]));
            i = digits + 1;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

} // namespace sonabel::files
