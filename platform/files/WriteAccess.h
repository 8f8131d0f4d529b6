#pragma once

#include <string>
#include <sys/stat.h>

namespace sonabel::files {

// Whether the program treats an entry as read-only: one this process may not write, judged
// with its effective ids (and ACLs, where the system checks them). Root may write anything,
// so for root the old rule stays: a file without any write bit is read-only. `st` is the
// entry's own lstat, `dirFd` the folder it is named in.
[[nodiscard]] bool IsReadOnlyForUs(int dirFd, const std::string& name, const struct stat& st);

} // namespace sonabel::files
