#include "platform/files/FileCopy.h"

#include "platform/files/CopyControl.h"
#include "platform/files/CopyFileData.h"
#include "platform/files/OpenForReading.h"
#include "platform/files/TempFile.h"
#include "platform/files/UniqueFd.h"
#include "platform/files/WriteAccess.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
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

bool Cancelled(const CopyControl* control)
{
    return control && control->Cancelled();
}

CopyResult CopyOpened(const UniqueFd& from, const std::string& destination,
    FailIfExists failIfExists, CopyControl* control)
{
    if (!from)
        return SourceFailure(errno);
    if (Cancelled(control))
        return Fail(CopyStatus::Cancelled, ECANCELED);
    struct stat sourceStat { };
    if (::fstat(from.get(), &sourceStat) != 0)
        return SourceFailure(errno);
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

    const DataResult data = CopyFileData(from.get(), temp.fd(), sourceStat.st_size, control);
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
    return CopyOpened(OpenForReading(source), destination, failIfExists, control);
}

CopyResult CopyFile(int sourceFolder, const std::string& sourceName, const std::string& destination,
    FailIfExists failIfExists, CopyControl* control)
{
    return CopyOpened(
        OpenForReadingAt(sourceFolder, sourceName), destination, failIfExists, control);
}

} // namespace sonabel::files
