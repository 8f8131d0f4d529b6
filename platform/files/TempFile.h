#pragma once

#include "platform/files/UniqueFd.h"

#include <string>

namespace sonabel::files {

// How a replace gives the new file the name. Over: one rename over the old file, which the
// kernel's own file systems do atomically. OldAsideFirst: the old file is moved, under its own
// name, into a hidden folder beside it that names the copy (ReplaceLeftovers), the new one
// renamed onto the name, and only then is the old one removed; when the new one cannot take
// the name, the old one goes back. For volumes whose
// rename over a name may not be atomic: gvfs's SMB client deletes the old file and then
// renames, so a failure between the two would lose it.
enum class ReplaceWay { Over, OldAsideFirst };

// OldAsideFirst on every FUSE volume: a FUSE server's rename is whatever its daemon makes of
// it (gvfs deletes first, others copy and delete), and nothing tells which. Elsewhere Over.
// Asks the file system (fstatfs), which on FUSE is one call to the daemon.
[[nodiscard]] ReplaceWay ReplaceWayFor(int dirFd);

// A new file in a folder that takes its final name only when it is complete. It is unnamed
// (O_TMPFILE) where the file system allows, else it has a hidden name made with O_EXCL, locked
// (flock) for as long as the TempFile lives. Dropped without a successful commit, it leaves
// nothing behind; killed, what it leaves is put right by the next look at the folder
// (ReplaceLeftovers). Commits return 0 or an errno.
class TempFile {
public:
    // Creates the file in the folder open as dirFd (which must outlive it); on failure the
    // result is not valid() and error holds the errno.
    static TempFile Create(int dirFd, int& error);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    [[nodiscard]] bool valid() const { return fd_.valid(); }
    [[nodiscard]] int fd() const { return fd_.get(); }

    // Gives the file the name unless that name exists (EEXIST); never overwrites. Closes it.
    [[nodiscard]] int CommitNoReplace(const std::string& name);
    // Gives the file the name, over whatever file had it (see ReplaceWay). Closes it. On
    // failure the old file is under the name as before, and no hidden name is left.
    [[nodiscard]] int CommitReplace(const std::string& name, ReplaceWay way = ReplaceWay::Over);

private:
    TempFile(int dirFd, UniqueFd fd, std::string hex);
    int HoldLock();
    int LinkUnnamedAs(const std::string& name);
    int GiveUnnamedATempName();
    int ReplaceWithOldAside(const std::string& name);
    static int MoveNoReplace(int fromFd, int toFd, const std::string& name);
    int CloseChecked();
    void RemoveTempName();

    int dirFd_ = -1;
    UniqueFd fd_;
    UniqueFd lock_; // holds the flock that marks a named temporary as a live copy's
    std::string hex_; // the random part of the temporary's name (and of its aside folder)
    std::string tempName_; // empty while the file has no name
};

} // namespace sonabel::files
