#pragma once

#include "platform/files/UniqueFd.h"

#include <memory>
#include <string>

namespace sonabel::files {

// A folder held open by descriptor, with the path it was opened by. Names are opened, read,
// copied and deleted relative to the descriptor, so they always reach the folder the user
// listed: a rename of that folder, or a current directory moved elsewhere, changes nothing.
// The descriptor is O_PATH: holding it reads nothing and never blocks on the folder's contents.
//
// Threading: immutable after Open; shared between the window and workers by shared_ptr.
class FolderHandle {
public:
    // Opens a folder; gives nullptr and sets errno when it cannot be opened as a folder.
    [[nodiscard]] static std::shared_ptr<const FolderHandle> Open(const std::string& path);
    // The same for a folder relative to another held folder (path may also be absolute).
    [[nodiscard]] static std::shared_ptr<const FolderHandle> OpenAt(
        int dirFd, const std::string& relative, std::string path);

    [[nodiscard]] int fd() const noexcept { return fd_.get(); }
    [[nodiscard]] const std::string& path() const noexcept { return path_; }

    FolderHandle(UniqueFd fd, std::string path)
        : fd_(std::move(fd))
        , path_(std::move(path))
    { }

private:
    UniqueFd fd_;
    std::string path_;
};

using FolderRef = std::shared_ptr<const FolderHandle>;

} // namespace sonabel::files
