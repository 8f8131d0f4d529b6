#pragma once

#include <QByteArray>

#include <string>
#include <string_view>

// Table rows hold names and paths as QByteArray, which keeps any byte; the code under test
// takes std::string. These cross over byte for byte, embedded NULs included.
namespace sonabel::testsupport {

[[nodiscard]] std::string Bytes(const QByteArray& bytes);
[[nodiscard]] QByteArray ToBytes(const std::string& text);
// Valid as long as `bytes` is.
[[nodiscard]] std::string_view View(const QByteArray& bytes);

} // namespace sonabel::testsupport
