#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The large folder the folder benchmarks read: 100,000 WAV files (mixed letter case, digit runs
// in the names) and 100,000 others. It is made once and kept, so later runs start at once.
namespace sonabel::bench {

inline constexpr int kWavCount = 100'000;
inline constexpr int kOtherCount = 100'000;
inline constexpr const char* kLargeFolder = "/tmp/sonabel-bench-folder-read";

// Makes the folder unless an earlier run finished it; false when it cannot be made.
[[nodiscard]] bool MakeLargeFolder();

// The least any reader must do: one pass of readdir with d_type, a case-blind suffix test and a
// case-blind sort, with the names kept as std::string.
[[nodiscard]] std::vector<std::string> ReadAtTheFloor(const std::string& folder);

// What Qt offers for the same job, each giving the number of names it found.
[[nodiscard]] std::size_t ReadWithQDir(const std::string& folder);
[[nodiscard]] std::size_t ReadWithFileSystemModel(const std::string& folder);

} // namespace sonabel::bench
