#include "platform/files/CopyFileData.h"

#include "platform/files/CopyControl.h"
#include "platform/files/DesktopFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

namespace sonabel::files {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
// The most the kernel copies in one call: a slow USB disk still writes it in well under a
// second, so a cancel is quick, and a gigabyte costs only a few hundred calls.
constexpr std::size_t kKernelChunk = 4u << 20;

bool IsWriteSideError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

class RangeCopier {
public:
    RangeCopier(int from, int to, off_t size, const CopyControl* control)
        : from_(from)
        , to_(to)
        , size_(size)
        , control_(control)
    { }

    DataResult Copy(off_t begin, off_t end)
    {
        off_t pos = begin;
        while (pos < end) {
            if (control_) {
                control_->Report(
                    static_cast<std::uint64_t>(pos), static_cast<std::uint64_t>(size_));
                if (control_->Cancelled())
                    return { DataStatus::Cancelled, ECANCELED };
            }
            const auto left = static_cast<std::size_t>(end - pos);
            if (useKernel_) {
                off_t in = pos;
                off_t out = pos;
                const ssize_t n
                    = ::copy_file_range(from_, &in, to_, &out, std::min(left, kKernelChunk), 0);
                if (n > 0) {
                    pos += n;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && IsWriteSideError(errno))
                    return { DataStatus::WriteFailed, errno };
                // Not supported between these two files, or an error whose side is unclear:
                // the buffered path below either works or names the side that failed.
                useKernel_ = false;
                continue;
            }
            const DataResult r = CopyBuffered(pos, std::min(left, kBufferSize));
            if (r.status != DataStatus::Done)
                return r;
        }
        return {};
    }

private:
    DataResult CopyBuffered(off_t& pos, std::size_t count)
    {
        if (!buffer_)
            buffer_ = std::make_unique<char[]>(kBufferSize);
        ssize_t got;
        do
            got = ::pread(from_, buffer_.get(), count, pos);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return { DataStatus::ReadFailed, errno };
        if (got == 0) // the source was cut short while we copied it
            return { DataStatus::ReadFailed, EIO };
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(got)) {
            const ssize_t put = ::pwrite(to_, buffer_.get() + done,
                static_cast<std::size_t>(got) - done, pos + static_cast<off_t>(done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return { DataStatus::WriteFailed, errno };
            if (put == 0)
                return { DataStatus::WriteFailed, ENOSPC };
            done += static_cast<std::size_t>(put);
        }
        pos += got;
        return {};
    }

    int from_;
    int to_;
    off_t size_;
    const CopyControl* control_;
    bool useKernel_ = true;
    std::unique_ptr<char[]> buffer_;
};

// Writes all of `count` bytes at `pos`, through short writes.
DataResult WriteAll(int to, const char* data, std::size_t count, off_t pos)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(to, data + done, count - done, pos + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return { DataStatus::WriteFailed, errno };
        if (put == 0)
            return { DataStatus::WriteFailed, ENOSPC };
        done += static_cast<std::size_t>(put);
    }
    return {};
}

} // namespace

DataResult CopyFileData(DesktopFile& from, int to, off_t size, const CopyControl* control)
{
    // 1 MB is what a gvfs share serves best: larger reads gained nothing at 10 or 50 ms round
    // trips, smaller ones lose a round trip each.
    const auto buffer = std::make_unique<char[]>(kBufferSize);
    off_t pos = 0;
    while (pos < size) {
        if (control) {
            control->Report(static_cast<std::uint64_t>(pos), static_cast<std::uint64_t>(size));
            if (control->Cancelled())
                return { DataStatus::Cancelled, ECANCELED };
        }
        const auto want = std::min(static_cast<std::size_t>(size - pos), kBufferSize);
        const std::ptrdiff_t got = from.ReadAt(static_cast<std::uint64_t>(pos), buffer.get(), want);
        if (got <= 0) // an error, or the source cut short while we copied it
            return { DataStatus::ReadFailed, EIO };
        if (const DataResult r = WriteAll(to, buffer.get(), static_cast<std::size_t>(got), pos);
            r.status != DataStatus::Done)
            return r;
        pos += got;
    }
    if (control)
        control->Report(static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(size));
    return {};
}

DataResult CopyFileData(int from, int to, off_t size, const CopyControl* control)
{
    if (size <= 0)
        return {};
    if (::ioctl(to, FICLONE, from) == 0) {
        if (control)
            control->Report(static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(size));
        return {};
    }

    // Whole and in order: told so, the kernel reads further ahead, and on a FUSE share (where
    // copy_file_range does not reach) it keeps the next read going while we write this one.
    // Without it each read waited for its own round trips, one after another: off an SMB share
    // through gvfs the copy took twice as long as cp's, which says the same.
    ::posix_fadvise(from, 0, 0, POSIX_FADV_SEQUENTIAL);
    RangeCopier copier(from, to, size, control);
    bool seekData = true;
    off_t pos = 0;
    while (pos < size) {
        off_t begin = pos;
        off_t end = size;
        if (seekData) {
            const off_t data = ::lseek(from, pos, SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                break; // only a hole is left
            if (data < 0) {
                seekData = false;
            } else {
                begin = std::min(data, size);
                const off_t hole = ::lseek(from, begin, SEEK_HOLE);
                if (hole < 0)
                    seekData = false;
                else
                    end = std::min(std::max(hole, begin), size);
            }
        }
        if (begin >= end)
            break; // the data found lies past the length we copy
        const DataResult r = copier.Copy(begin, end);
        if (r.status != DataStatus::Done)
            return r;
        pos = end;
    }
    // Skipped holes, a trailing one included, are made by setting the length.
    if (::ftruncate(to, size) != 0)
        return { DataStatus::WriteFailed, errno };
    if (control)
        control->Report(static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(size));
    return {};
}

} // namespace sonabel::files
