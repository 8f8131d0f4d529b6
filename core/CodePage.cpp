/*
 * Byte-level helpers for names that arrive in UTF-8 or CP932: ASCII-only case folding and
 * comparison, the byte length of one character, and a test for a final single-byte character.
 * CharLength is the stepping rule EndsWithChar walks with in CP932. For UTF-8, CharLength hands
 * off to a reader that checks the lead byte and its continuation bytes.
 */
#include "core/CodePage.h"

namespace sonabel::core {
namespace {

// Anything that is not a valid lead byte with enough continuation bytes counts as one byte. For
// example, C3 A9 gives 2, a lone C3 at the end gives 1, and C0 gives 1.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 1;
    if (pos + length > text.size())
        return 1;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if ((byte & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

} // namespace

bool IsCp932LeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string AsciiLower(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = AsciiLower(c);
    return lowered;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

std::size_t CharLength(std::string_view text, std::size_t pos, CodePage cp)
{
    if (cp == CodePage::Utf8)
        return Utf8SequenceLength(text, pos);
    // A lead byte in the last position has no trail byte, so it counts as a single byte.
    if (IsCp932LeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size())
        return 2;
    return 1;
}

bool EndsWithChar(std::string_view text, char ch, CodePage cp)
{
    if (text.empty() || text.back() != ch)
        return false;
    if (cp == CodePage::Utf8)
        return true; // UTF-8 never uses an ASCII byte inside a longer sequence.
    // CP932 cannot be read backwards: whether a byte is a trail byte depends on every byte
    // before it, so walk from the start to the last character.
    std::size_t pos = 0;
    std::size_t last = 0;
    // Walks whole characters from the start. For bytes 95 5C, the first step covers both, so last
    // stays 0 and a final '\' is not reported.
    while (pos < text.size()) {
        last = pos;
        pos += CharLength(text, pos, cp);
    }
    return last == text.size() - 1;
}

} // namespace sonabel::core
