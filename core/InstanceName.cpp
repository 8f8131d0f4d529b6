/*
 * Builds a bus name for each display: the interface name plus one element that spells the display
 * key. ASCII letters and digits are kept and every other byte becomes '_' and two hex digits; when
 * the result would pass 255 bytes, a sixteen-digit FNV-1a hash of the key replaces the element.
 */
#include "core/InstanceName.h"

#include <cstdint>
#include <cstdio>

namespace sonabel::core {
namespace {

// A bus name is at most 255 bytes long.
constexpr std::size_t kMaxBusName = 255;

bool IsAsciiAlnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string Hex(std::uint64_t value, int digits)
{
    // Fills from the right, so the value is zero-padded to `digits` and any higher bits are
    // dropped.
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    }
    return text;
}

std::uint64_t Fnv1a(std::string_view bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

std::string InstanceBusName(std::string_view display)
{
    std::string name(kInstanceInterface);
    if (display.empty())
        return name;
    // The letter prefix keeps the element from starting with a digit or being empty.
    std::string element = "display";
    for (const char c : display) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsAsciiAlnum(byte))
            element += c;
        else
            element += '_' + Hex(byte, 2);
    }
    // Example: ":3" becomes "display_3a3", giving "org.sonabel.Sonabel.display_3a3".
    if (name.size() + 1 + element.size() > kMaxBusName)
        element = "displayhash_" + Hex(Fnv1a(display), 16);
    return name + '.' + element;
}

} // namespace sonabel::core
