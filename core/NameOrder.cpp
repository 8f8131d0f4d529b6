#include "core/NameOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace sonabel::core {
namespace {

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

unsigned char Lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

// Compares the digit runs that start at ia and ib by value, without converting them, so a run
// of any length works. Advances both indices past their runs.
int CompareDigitRuns(std::string_view a, std::size_t& ia, std::string_view b, std::size_t& ib)
{
    while (ia < a.size() && a[ia] == '0')
        ++ia;
    while (ib < b.size() && b[ib] == '0')
        ++ib;
    const std::size_t startA = ia;
    const std::size_t startB = ib;
    while (ia < a.size() && IsDigit(static_cast<unsigned char>(a[ia])))
        ++ia;
    while (ib < b.size() && IsDigit(static_cast<unsigned char>(b[ib])))
        ++ib;
    const std::size_t lengthA = ia - startA;
    const std::size_t lengthB = ib - startB;
    if (lengthA != lengthB)
        return lengthA < lengthB ? -1 : 1;
    return Sign(a.substr(startA, lengthA).compare(b.substr(startB, lengthB)));
}

// The natural order, letter case and leading zeros ignored. It reads both names as tokens: a
// digit run, or one other byte. A digit run sorts where its first digit would, so the order of
// tokens is total and the comparison is a strict weak order.
int CompareNatural(std::string_view a, std::string_view b, std::size_t start)
{
    std::size_t ia = start;
    std::size_t ib = start;
    while (ia < a.size() && ib < b.size()) {
        const auto ca = static_cast<unsigned char>(a[ia]);
        const auto cb = static_cast<unsigned char>(b[ib]);
        if (IsDigit(ca) && IsDigit(cb)) {
            if (const int order = CompareDigitRuns(a, ia, b, ib); order != 0)
                return order;
            continue;
        }
        const unsigned char la = Lower(ca);
        const unsigned char lb = Lower(cb);
        if (la != lb)
            return la < lb ? -1 : 1;
        ++ia;
        ++ib;
    }
    if (ia < a.size())
        return 1;
    if (ib < b.size())
        return -1;
    return 0;
}

// A digit run's key starts with the byte of the digit '0': a run sorts against any other byte
// exactly as any of its digits would.
constexpr char kDigitRunMarker = '0';

void AppendKey(std::string& key, std::string_view name)
{
    std::size_t i = 0;
    while (i < name.size()) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (!IsDigit(c)) {
            key.push_back(static_cast<char>(Lower(c)));
            ++i;
            continue;
        }
        while (i < name.size() && name[i] == '0')
            ++i;
        const std::size_t start = i;
        while (i < name.size() && IsDigit(static_cast<unsigned char>(name[i])))
            ++i;
        const std::size_t length = i - start;
        key.push_back(kDigitRunMarker);
        // The length goes before the digits so that a longer run, a larger value, sorts after;
        // one byte up to 254, else 0xFF and eight bytes, most significant first.
        if (length < 0xFF) {
            key.push_back(static_cast<char>(length));
        } else {
            key.push_back(static_cast<char>(0xFF));
            for (int shift = 56; shift >= 0; shift -= 8)
                key.push_back(
                    static_cast<char>((static_cast<std::uint64_t>(length) >> shift) & 0xFF));
        }
        key.append(name.substr(start, length));
    }
}

// One name in SortNames: the first sixteen bytes of its key as two numbers, so that nearly every
// comparison is an integer compare, then where the whole key lies in the shared buffer.
struct SortEntry {
    std::uint64_t head;
    std::uint64_t head2;
    std::uint32_t keyStart;
    std::uint32_t keyLength;
    std::uint32_t index;
};

// Key bytes from offset on, eight of them big-endian, zero where the key has ended.
std::uint64_t KeyBytes(const char* key, std::size_t length, std::size_t offset)
{
    std::uint64_t bytes = 0;
    for (std::size_t i = offset; i < offset + 8; ++i) {
        bytes <<= 8;
        if (i < length)
            bytes |= static_cast<unsigned char>(key[i]);
    }
    return bytes;
}

} // namespace

std::string NameOrderKey(std::string_view name)
{
    std::string key;
    key.reserve(name.size() + 8);
    AppendKey(key, name);
    return key;
}

void SortNames(std::vector<std::string>& names)
{
    std::size_t totalLength = 0;
    for (const std::string& name : names)
        totalLength += name.size();
    // Few names sort as fast without keys; a list too large for 32-bit offsets sorts without
    // them too.
    const std::size_t keysBound = totalLength + totalLength / 4 + 64;
    if (names.size() < 64 || keysBound > UINT32_MAX / 2) {
        std::sort(names.begin(), names.end(), NameLess {});
        return;
    }
    std::string keys;
    keys.reserve(keysBound);
    std::vector<SortEntry> entries;
    entries.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t start = keys.size();
        AppendKey(keys, names[i]);
        const std::size_t length = keys.size() - start;
        entries.push_back({ 0, 0, static_cast<std::uint32_t>(start),
            static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(i) });
    }
    for (SortEntry& entry : entries) {
        const char* key = keys.data() + entry.keyStart;
        entry.head = KeyBytes(key, entry.keyLength, 0);
        entry.head2 = KeyBytes(key, entry.keyLength, 8);
    }

    // Heads that differ decide: the first differing byte is either a key byte of both, or the
    // zero padding of the shorter key against a byte of the longer one, which sorts after it as
    // a longer key with the same beginning does.
    const std::string_view allKeys = keys;
    std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
        if (a.head != b.head)
            return a.head < b.head;
        if (a.head2 != b.head2)
            return a.head2 < b.head2;
        const int order = allKeys.substr(a.keyStart, a.keyLength)
                              .compare(allKeys.substr(b.keyStart, b.keyLength));
        if (order != 0)
            return order < 0;
        return names[a.index] < names[b.index];
    });

    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const SortEntry& entry : entries)
        sorted.push_back(std::move(names[entry.index]));
    names.swap(sorted);
}

int CompareNames(std::string_view a, std::string_view b)
{
    // Names in one folder often share a long prefix; skip it, backing up to the start of a digit
    // run it may end in, since that run must be compared whole.
    const std::size_t common = std::min(a.size(), b.size());
    const auto prefixEnd
        = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin())
              .first;
    const auto firstDifference = static_cast<std::size_t>(prefixEnd - a.begin());
    std::size_t start = firstDifference;
    while (start > 0 && IsDigit(static_cast<unsigned char>(a[start - 1])))
        --start;

    if (const int order = CompareNatural(a, b, start); order != 0)
        return order;
    if (firstDifference == common)
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    const auto byteA = static_cast<unsigned char>(a[firstDifference]);
    const auto byteB = static_cast<unsigned char>(b[firstDifference]);
    return byteA < byteB ? -1 : 1;
}

} // namespace sonabel::core
