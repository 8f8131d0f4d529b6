#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace sonabel::files {

// What a copy killed half-way (a crash, a kill, a power cut) leaves in the destination folder,
// and how the next look at that folder puts it right.
//
// A copy whose file system cannot make an unnamed file writes into ".sonabel-copy-<hex>.tmp"
// and holds an flock on it from its creation until the copy has ended: an unlocked temporary
// belongs to a copy that is gone. A replace on a FUSE volume (TempFile, ReplaceWay) moves the old
// file into the folder ".sonabel-copy-<hex>.<size>.old" beside it, under its own name, before the
// new file takes the name: <hex> is the temporary's, <size> the new file's length. So whatever
// the name, the old file keeps it byte for byte, and the folder says which copy it belongs to.
//
// Recovery, for a copy that is gone: an old file whose name is missing goes back under it; one
// whose name holds a file of the new file's length while the temporary is gone (so the new file
// took the name) is removed; a temporary is removed. Anything else (another file under the
// name while the temporary is still there, more than one entry in the folder, an entry that is
// no file) is left alone: a user's own file is never removed on a guess.
//
// The flock is the kernel's, so it tells copies of this machine apart, in this process or
// another; a copy run on another machine into the same share is not seen.

// The names one copy uses, from its temporary's random hex digits.
[[nodiscard]] std::string CopyTempName(std::string_view hex);
[[nodiscard]] std::string OldAsideFolderName(std::string_view hex, off_t newSize);

// Whether a name is one of those (cheap: for a folder listing to pick them out).
[[nodiscard]] bool IsCopyLeftover(std::string_view name);

// Puts right what gone copies left among `leftovers` (names for which IsCopyLeftover holds)
// in the folder dirFd (may be O_PATH). Returns the names it put an old file back under.
// Touches the volume: call it on a storage worker, never on the window's thread.
std::vector<std::string> RecoverCopyLeftovers(int dirFd, const std::vector<std::string>& leftovers);

// The points of a replace with the old file aside, in order, for tests that stop a copy at
// each one (see SetReplaceStepHook).
enum class ReplaceStep {
    TempNamed, // the temporary exists under its name, locked, still empty
    TempSynced, // the new file is whole and synced in the temporary
    AsideMade, // the aside folder exists, empty
    TempClosed, // the temporary is closed (the lock lives on)
    OldAside, // the old file is in the aside folder; the name is missing
    NewNamed, // the new file has the name; the old one is still aside
    OldRemoved, // the old file is gone; the aside folder is still there
    AsideRemoved, // nothing is left but the new file under its name
};
// A test's hook, called at each step of every replace (and at TempNamed of every named
// temporary) on the copy's thread; nullptr for none, which is how the program runs.
using ReplaceStepHook = void (*)(ReplaceStep);
void SetReplaceStepHook(ReplaceStepHook hook);
void ReachReplaceStep(ReplaceStep step);

} // namespace sonabel::files
