#include "platform/files/IoCode.h"

#include <array>
#include <cerrno>

namespace sonabel::files {
namespace {

struct ErrnoCode {
    int err;
    int code;
};

// The right-hand numbers are the original platform's own error codes, so a message that shows
// one means the same thing a user of that platform would look up.
constexpr std::array kErrnoCodes {
    ErrnoCode { ENOENT, 2 }, ErrnoCode { ENOTDIR, 3 }, ErrnoCode { ENAMETOOLONG, 3 },
    ErrnoCode { EMFILE, 4 }, ErrnoCode { ENFILE, 4 }, ErrnoCode { EACCES, 5 },
    ErrnoCode { EPERM, 5 }, ErrnoCode { ENOSPC, 101 }, ErrnoCode { EDQUOT, 101 },
    ErrnoCode { EBADF, 6 }, // invalid handle
    ErrnoCode { ENOMEM, 8 }, // not enough memory
    ErrnoCode { ENODEV, 15 }, // the drive cannot be found
    ErrnoCode { EXDEV, 17 }, // not the same device
    ErrnoCode { EROFS, 19 }, // write protected
    ErrnoCode { ENOMEDIUM, 21 }, // the device is not ready
    ErrnoCode { ENXIO, 21 },
    ErrnoCode { EIO, 31 }, // a device attached to the system is not functioning
    ErrnoCode { EBUSY, 32 }, // in use by another process
    ErrnoCode { ETXTBSY, 32 }, ErrnoCode { EHOSTUNREACH, 53 }, // the network path was not found
    ErrnoCode { ENETUNREACH, 53 }, ErrnoCode { ECONNREFUSED, 53 },
    ErrnoCode { ESTALE, 64 }, // the network name is no longer available
    ErrnoCode { EEXIST, 80 }, // the file exists
    ErrnoCode { EINVAL, 87 }, // the parameter is incorrect
    ErrnoCode { ETIMEDOUT, 121 }, // the semaphore timeout period has expired
    ErrnoCode { EILSEQ, 123 }, // the file name syntax is incorrect
    ErrnoCode { ENOTEMPTY, 145 }, // the folder is not empty
    ErrnoCode { ELOOP, 1921 }, // the name of the file cannot be resolved
};

} // namespace

int IoCodeFromErrno(int err)
{
    for (const ErrnoCode& entry : kErrnoCodes) {
        if (entry.err == err)
            return entry.code;
    }
    return err;
}

} // namespace sonabel::files
