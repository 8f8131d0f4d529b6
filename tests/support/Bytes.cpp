/*
 * Copies between QByteArray and std::string with explicit lengths, so embedded NULs survive. View
 * copies nothing and borrows the array's bytes.
 */
#include "tests/support/Bytes.h"

namespace sonabel::testsupport {

std::string Bytes(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray ToBytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string_view View(const QByteArray& bytes)
{
    return { bytes.constData(), static_cast<std::size_t>(bytes.size()) };
}

} // namespace sonabel::testsupport
