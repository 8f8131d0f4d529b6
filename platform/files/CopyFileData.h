#pragma once

#include <sys/types.h>

namespace sonabel::files {

class CopyControl;
class DesktopFile;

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

// The same from a file on a share read through the desktop's file layer (DesktopFile), in
// reads of a few MB, each of which gvfs's daemon fetches from the server as one run of
// requests. No holes: the desktop's file layer does not tell them.
[[nodiscard]] DataResult CopyFileData(
    DesktopFile& from, int to, off_t size, const CopyControl* control = nullptr);

} // namespace sonabel::files
