#pragma once

#include <cstddef>
#include <string>

namespace sonabel::testsupport {

// Bytes that differ from offset to offset and from seed to seed, so a copy that shifts,
// repeats or truncates data cannot match by chance. The same size and seed give the same bytes.
[[nodiscard]] std::string Pattern(std::size_t size, unsigned seed);

} // namespace sonabel::testsupport
