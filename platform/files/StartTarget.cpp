#include "platform/files/StartTarget.h"

#include "platform/files/OpenForReading.h"
#include "platform/files/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace sonabel::files {
namespace {

StartTarget Failed(core::StartFailure failure, int error = 0)
{
    StartTarget target;
    target.failure = failure;
    target.error = error;
    return target;
}

StartTarget SystemFailure()
{
    return Failed(core::StartFailure::System, errno);
}

// 0 when the folder can be listed and entered, else the errno.
int FolderUsable(const std::string& folder)
{
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return errno;
    if (::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// The folder as the system names it once it is current: links resolved, no "." or "..".
bool Canonical(const std::string& folder, std::string& result)
{
    const std::unique_ptr<char, FreeDeleter> resolved(::realpath(folder.c_str(), nullptr));
    if (!resolved)
        return false;
    result = resolved.get();
    return true;
}

} // namespace

StartTarget ResolveStartTarget(const std::string& path)
{
    if (path.empty())
        return Failed(core::StartFailure::System, ENOENT);
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return SystemFailure();

    StartTarget target;
    if (S_ISDIR(st.st_mode)) {
        if (const int error = FolderUsable(path); error != 0)
            return Failed(core::StartFailure::System, error);
        if (!Canonical(path, target.folder))
            return SystemFailure();
        return target;
    }
    if (!S_ISREG(st.st_mode))
        return Failed(core::StartFailure::NotFileOrFolder);

    core::FolderAndName parts = core::SplitFolderAndName(path);
    if (!core::IsListedWavName(parts.name))
        return Failed(core::StartFailure::NotListed);
    // Opened the way the window opens a listed name, so a file swapped for a FIFO since the
    // stat above still cannot block.
    if (!OpenForReading(path))
        return SystemFailure();
    if (const int error = FolderUsable(parts.folder); error != 0)
        return Failed(core::StartFailure::System, error);
    if (!Canonical(parts.folder, target.folder))
        return SystemFailure();
    target.name = std::move(parts.name);
    return target;
}

} // namespace sonabel::files
