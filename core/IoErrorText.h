#pragma once

#include <string>

namespace sonabel::core {

// The text the folder chain's I/O error shows for an error code (UTF-8).
[[nodiscard]] std::string IoErrorText(int code);

} // namespace sonabel::core
