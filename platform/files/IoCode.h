#pragma once

namespace sonabel::files {

// The I/O error code the folder chain reports for an errno: ENOENT 2, ENOTDIR and ENAMETOOLONG 3,
// EMFILE and ENFILE 4, EACCES and EPERM 5, ENOSPC 101 (disk full); another errno maps to the
// nearest code of the original platform where one exists, else to itself.
[[nodiscard]] int IoCodeFromErrno(int err);

} // namespace sonabel::files
