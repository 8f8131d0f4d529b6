#pragma once

#include <sys/types.h>

namespace sonabel::files {

class CopyControl;

enum class DataStatus { Done, ReadFailed, WriteFailed, Cancelled };

struct DataResult {
    DataStatus status = DataStatus::Done;
    int error = 0; // errno of the failing call
};

// Copies the first `size` bytes of one open file into another, empty one at the same offsets:
// by reflink where the file system shares blocks, else in the kernel, else through a buffer.
// Holes that the source reports stay holes. A source that ends early is a read failure (EIO).
// With a control, the data moves in chunks of at most a few MB, each followed by a progress
// report and a look at the cancel flag, so a cancel takes effect within one chunk.
[[nodiscard]] DataResult CopyFileData(
    int from, int to, off_t size, const CopyControl* control = nullptr);

} // namespace sonabel::files
