#include "core/NameOrder.h"

#include <algorithm>
#include <cstddef>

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

} // namespace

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
