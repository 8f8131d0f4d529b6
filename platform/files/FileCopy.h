#pragma once

#include <string>

namespace sonabel::files {

class CopyControl;

enum class FailIfExists { No, Yes };

enum class CopyStatus {
    Copied,
    DestinationExists, // fail-if-exists and the name is taken; that file is untouched
    SameFile, // source and destination are one file, whatever the spelling
    SourceMissing,
    SourceUnreadable, // a folder, FIFO, socket or device, or a read that failed
    DestinationReadOnly, // replace refused: the file there is read-only (IsReadOnlyForUs)
    DestinationUnwritable, // the destination folder is missing, read-only or not ours
    NoSpace, // the disk, a quota or the file size limit ran out
    Cancelled, // stopped through its CopyControl; the destination is as it was
    VolumeBusy, // refused: a copy onto that volume still runs, or hangs there (see CopyJob)
    Failed,
};

struct CopyResult {
    CopyStatus status = CopyStatus::Failed;
    int error = 0; // errno of the failing call, 0 when the refusal was our own decision
    explicit operator bool() const { return status == CopyStatus::Copied; }
};

// Copies one file, never losing one and never leaving a partial one. The new file is written
// whole into a temporary in the destination folder and synced before it takes the name: with
// FailIfExists::Yes the name is taken atomically and an existing file is never touched; with
// FailIfExists::No the old file is replaced in one rename, and stays as it was when anything
// fails. No temporary is left behind. Permission bits are kept. The source is opened without
// blocking, so a FIFO by that name fails instead of hanging. With a control, it reports its
// progress and stops between chunks when cancelled, leaving the destination as it was.
[[nodiscard]] CopyResult CopyFile(const std::string& source, const std::string& destination,
    FailIfExists failIfExists, CopyControl* control = nullptr);
// The same with the source named relative to a folder held open (sourceFolder may be O_PATH),
// so the file copied is the one in that folder, wherever the folder was moved meanwhile.
[[nodiscard]] CopyResult CopyFile(int sourceFolder, const std::string& sourceName,
    const std::string& destination, FailIfExists failIfExists, CopyControl* control = nullptr);

} // namespace sonabel::files
