#pragma once

#include "platform/files/UniqueFd.h"

#include <string>

namespace sonabel::files {

// A new file in a folder that takes its final name only when it is complete. It is unnamed
// (O_TMPFILE) where the file system allows, else it has a hidden name made with O_EXCL.
// Dropped without a successful commit, it leaves nothing behind. Commits return 0 or an errno.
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
    // Gives the file the name in one rename, over whatever file had it. Closes it.
    [[nodiscard]] int CommitReplace(const std::string& name);

private:
    TempFile(int dirFd, UniqueFd fd, std::string name);
    int LinkUnnamedAs(const std::string& name);
    int GiveUnnamedATempName();
    int CloseChecked();
    void RemoveTempName();

    int dirFd_ = -1;
    UniqueFd fd_;
    std::string tempName_; // empty while the file has no name
};

} // namespace sonabel::files
