#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Whole-file writes and reads for tests that check what the program left on disk, byte for
// byte: names are bytes, and no write or read stops short without saying so.
namespace sonabel::testsupport {

// Writes all of `data` at `offset`, however many writes it takes.
[[nodiscard]] bool WriteAt(int fd, const std::string& data, off_t offset);

// Creates or empties the file, writes `data` and gives it `mode` whatever the umask.
[[nodiscard]] bool WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644);

// The whole file; nullopt when it cannot be opened or read, or is a symbolic link.
[[nodiscard]] std::optional<std::string> ReadFile(const std::string& path);

// The entry itself, not what a link points at; st_ino is 0 when there is none.
[[nodiscard]] struct stat LStat(const std::string& path);

} // namespace sonabel::testsupport
