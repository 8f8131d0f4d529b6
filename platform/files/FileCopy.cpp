#include "platform/files/FileCopy.h"

#include "platform/files/CopyControl.h"
#include "platform/files/CopyFileData.h"
#include "platform/files/DesktopFile.h"
#include "platform/files/MountTable.h"
#include "platform/files/OpenForReading.h"
#include "platform/files/TempFile.h"
#include "platform/files/UniqueFd.h"
#include "platform/files/WriteAccess.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace sonabel::files {

namespace {

CopyResult Fail(CopyStatus status, int error)
{
    return { status, error };
}

CopyResult WriteFailure(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Fail(CopyStatus::NoSpace, error);
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
        return Fail(CopyStatus::DestinationUnwritable, error);
    default:
        return Fail(CopyStatus::Failed, error);
    }
}

CopyResult SourceFailure(int error)
{
    if (error == ENOENT || error == ENOTDIR || error == ELOOP)
        return Fail(CopyStatus::SourceMissing, error);
    return Fail(CopyStatus::SourceUnreadable, error);
}

struct SplitPath {
    std::string folder;
    std::string name;
};

SplitPath Split(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return { ".", path };
    return { slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1) };
}

// A source file opened for the copy: through the kernel, or on a share as the desktop mounts
// it through the desktop's file layer (DesktopFile), with its stat either way.
struct Source {
    UniqueFd fd;
    std::unique_ptr<DesktopFile> desktop;
    struct stat st { };
    int error = 0; // errno when neither could open it
};

bool OnGvfs(const std::optional<std::string>& path)
{
    static const MountTable mounts;
    if (!path)
        return false;
    const std::optional<Mount> mount = mounts.MountOf(*path);
    return mount && mount->fsType == "fuse.gvfsd-fuse";
}

// On gvfs's FUSE volume the file is read through the desktop's file layer: the bridge turns
// each read into requests of 128 KB, one round trip each, one after another, where the layer's
// own read of 1 MB goes to the server as one run, and its open costs one exchange where the
// bridge's costs about eleven. A stat (a few exchanges) still says whether it is a file, and
// which inode, before anything is opened; a FIFO is never opened. The mount table alone
// decides, so a local source never loads GIO or starts gvfs. Anywhere else, and where the
// desktop's layer cannot reach the file, it is opened through the kernel, without blocking.
Source OpenSource(int folderFd, const std::string& name, const std::optional<std::string>& path)
{
    Source source;
    if (OnGvfs(path)) {
        if (::fstatat(folderFd, name.c_str(), &source.st, 0) != 0) {
            source.error = errno;
            return source;
        }
        if (S_ISREG(source.st.st_mode)) {
            DesktopFile::Opened opened = DesktopFile::Opened::Failed;
            source.desktop = DesktopFile::Open(*path, opened);
            if (source.desktop)
                return source;
        }
    }
    source.fd = folderFd == AT_FDCWD ? OpenForReading(name) : OpenForReadingAt(folderFd, name);
    if (!source.fd || ::fstat(source.fd.get(), &source.st) != 0)
        source.error = errno;
    return source;
}

bool Cancelled(const CopyControl* control)
{
    return control && control->Cancelled();
}

CopyResult CopyOpened(const Source& from, const std::string& destination, FailIfExists failIfExists,
    CopyControl* control)
{
    if (from.error != 0)
        return SourceFailure(from.error);
    if (Cancelled(control))
        return Fail(CopyStatus::Cancelled, ECANCELED);
    const struct stat& sourceStat = from.st;
    if (control)
        control->Report(0, static_cast<std::uint64_t>(sourceStat.st_size));

    const SplitPath to = Split(destination);
    if (to.name.empty())
        return Fail(CopyStatus::Failed, destination.empty() ? ENOENT : EISDIR);
    const UniqueFd dir(::open(to.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return Fail(CopyStatus::DestinationUnwritable, errno);

    // Whatever the spelling (dot segments, links, another hard link), one inode is one file.
    struct stat target { };
    if (::fstatat(dir.get(), to.name.c_str(), &target, 0) == 0 && target.st_dev == sourceStat.st_dev
        && target.st_ino == sourceStat.st_ino)
        return Fail(CopyStatus::SameFile, 0);

    struct stat existing { };
    ReplaceWay replaceWay = ReplaceWay::Over;
    if (::fstatat(dir.get(), to.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        // Checked here so the common refusals cost no copy; the commit decides for good. A
        // folder is never a file that could be replaced, so it is not reported as one.
        if (S_ISDIR(existing.st_mode))
            return Fail(CopyStatus::Failed, EISDIR);
        if (failIfExists == FailIfExists::Yes)
            return Fail(CopyStatus::DestinationExists, EEXIST);
        if (S_ISREG(existing.st_mode) && IsReadOnlyForUs(dir.get(), to.name, existing))
            return Fail(CopyStatus::DestinationReadOnly, EACCES);
        replaceWay = ReplaceWayFor(dir.get());
    } else if (errno != ENOENT) {
        return WriteFailure(errno);
    }

    int error = 0;
    TempFile temp = TempFile::Create(dir.get(), error);
    if (!temp.valid())
        return WriteFailure(error);

    const DataResult data = from.desktop
        ? CopyFileData(*from.desktop, temp.fd(), sourceStat.st_size, control)
        : CopyFileData(from.fd.get(), temp.fd(), sourceStat.st_size, control);
    if (data.status == DataStatus::Cancelled)
        return Fail(CopyStatus::Cancelled, data.error);
    if (data.status == DataStatus::ReadFailed)
        return Fail(CopyStatus::SourceUnreadable, data.error);
    if (data.status == DataStatus::WriteFailed)
        return WriteFailure(data.error);

    // Some file systems (vfat, for one) hold no permission bits; the copy still counts there.
    if (::fchmod(temp.fd(), sourceStat.st_mode & 0777) != 0 && errno != EPERM
        && errno != EOPNOTSUPP)
        return WriteFailure(errno);
    if (::fsync(temp.fd()) != 0)
        return WriteFailure(errno);
    // The last moment a cancel counts: past it the file takes its name, whole and synced.
    if (control && !control->BeginCommit())
        return Fail(CopyStatus::Cancelled, ECANCELED);

    error = failIfExists == FailIfExists::Yes ? temp.CommitNoReplace(to.name)
                                              : temp.CommitReplace(to.name, replaceWay);
    if (error == EEXIST && failIfExists == FailIfExists::Yes)
        return Fail(CopyStatus::DestinationExists, error);
    if (error == EISDIR)
        return Fail(CopyStatus::Failed, error);
    if (error != 0)
        return WriteFailure(error);

    // The name now points at the new file; syncing the folder makes that survive a crash.
    if (::fsync(dir.get()) != 0 && errno != EINVAL)
        return Fail(CopyStatus::Failed, errno);
    return { CopyStatus::Copied, 0 };
}

} // namespace

CopyResult CopyFile(const std::string& source, const std::string& destination,
    FailIfExists failIfExists, CopyControl* control)
{
    return CopyOpened(OpenSource(AT_FDCWD, source, source), destination, failIfExists, control);
}

CopyResult CopyFile(int sourceFolder, const std::string& sourceName, const std::string& destination,
    FailIfExists failIfExists, CopyControl* control)
{
    return CopyOpened(OpenSource(sourceFolder, sourceName, PathIn(sourceFolder, sourceName)),
        destination, failIfExists, control);
}

} // namespace sonabel::files
