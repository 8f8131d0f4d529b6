#pragma once

#include <string>
#include <string_view>

namespace sonabel::core {

// The text the standard exception display shows for a message: the message itself, with a
// full stop appended when its last byte sorts above '.' (so "...)" and "..." stay as they
// are, while a letter, a digit or any byte of a multi-byte character gets one).
[[nodiscard]] std::string ExceptionDisplayText(std::string_view message);

} // namespace sonabel::core
