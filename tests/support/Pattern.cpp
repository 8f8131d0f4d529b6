/*
 * Fills the string one byte at a time from a 64-bit state, updated by three shift-and-xor steps,
 * taking bits 24 to 31 each time. Multiplying by seed + 1 keeps seed 0 from starting at zero.
 */
#include "tests/support/Pattern.h"

#include <cstdint>

namespace sonabel::testsupport {

std::string Pattern(std::size_t size, unsigned seed)
{
    std::string data(size, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 24);
    }
    return data;
}

} // namespace sonabel::testsupport
