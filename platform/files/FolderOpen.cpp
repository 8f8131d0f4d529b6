/*
 * Opens a folder as a held handle, makes it the current directory while the ticket is current, and
 * lists it through the folder reader. The two entry points differ only in how the handle is
 * opened. ReadOpened turns a failed open into an I/O code from errno, so errno must still hold
 * that open's error. FileArrivals, when given, is begun with the path the result will carry and
 * fed matches on the reading thread.
 */
#include "platform/files/FolderOpen.h"

#include "core/NameOrder.h"
#include "platform/files/CurrentDirectory.h"
#include "platform/files/FolderReader.h"
#include "platform/files/IoCode.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sonabel::files {
namespace {

OpenedFolder ReadOpened(OpenedFolder opened, const std::string& path, const core::FileMask& mask,
    ReadParts parts, const RequestTicket& ticket, TypeSource types, FileArrivals* arrivals)
{
    if (!opened.folder) {
        opened.code = IoCodeFromErrno(errno);
        return opened;
    }
    opened.path = path;
    // A failed fchdir drops the folder and reports the error.
    if (ticket.Current()) {
        if (::fchdir(opened.folder->fd()) != 0) {
            opened.code = IoCodeFromErrno(errno);
            opened.folder.reset();
            return opened;
        }
        // The path becomes the system's own spelling when it can be read.
        if (std::string current = CurrentDirectory(); !current.empty())
            opened.path = std::move(current);
    }
    // O_PATH cannot be listed, so "." is opened readable.
    const UniqueFd listing(
        ::openat(opened.folder->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    // An unreadable folder keeps its handle, no entries and code 0.
    if (!listing)
        return opened;
    FileFound found;
    if (arrivals != nullptr) {
        arrivals->Begin(opened.folder, opened.path);
        found = [arrivals](std::string_view name) { arrivals->Found(name); };
    }
    if (parts == ReadParts::SubfoldersAndFiles) {
        FolderEntries entries = ReadFolderEntriesAt(listing.get(), mask, types, found);
        opened.subfolders = std::move(entries.subfolders);
        opened.files = std::move(entries.files);
    } else {
        opened.files = ReadMatchingFilesAt(listing.get(), mask, types, found);
    }
    if (arrivals != nullptr)
        arrivals->End();
    return opened;
}

} // namespace

FileArrivals::FileArrivals(
    Hand hand, std::chrono::milliseconds first, std::chrono::milliseconds every)
    : hand_(std::move(hand))
    , every_(every)
    , first_(first)
{ }

void FileArrivals::Begin(FolderRef folder, std::string path)
{
    folder_ = std::move(folder);
    path_ = std::move(path);
    found_.clear();
    handed_ = false;
    // Nothing goes before `first` has passed since Begin.
    next_ = std::chrono::steady_clock::now() + first_;
}

void FileArrivals::Found(std::string_view name)
{
    found_.emplace_back(name);
    const auto now = std::chrono::steady_clock::now();
    // With 100 and 150 ms, a name at 50 ms waits; one at 120 ms hands on all found so far, and the
    // next batch comes no earlier than 270 ms.
    if (now < next_)
        return;
    next_ = now + every_;
    HandOn();
}

// Names found after the last batch go too: whoever took the batches then holds the whole list
// before the read's result comes, and need not look for what it lacks.
void FileArrivals::End()
{
    // A read that handed nothing leaves its whole list to the result.
    if (handed_ && !found_.empty())
        HandOn();
}

void FileArrivals::HandOn()
{
    core::SortNames(found_);
    std::vector<std::string> batch;
    batch.swap(found_);
    handed_ = true;
    hand_(folder_, path_, std::move(batch));
}

OpenedFolder OpenAndReadFolder(const std::string& path, const core::FileMask& mask, ReadParts parts,
    const RequestTicket& ticket, TypeSource types, FileArrivals* arrivals)
{
    OpenedFolder opened;
    opened.folder = FolderHandle::Open(path);
    return ReadOpened(std::move(opened), path, mask, parts, ticket, types, arrivals);
}

OpenedFolder OpenAndReadFolderAt(const FolderRef& from, const std::string& relative,
    const std::string& path, const core::FileMask& mask, ReadParts parts,
    const RequestTicket& ticket, TypeSource types, FileArrivals* arrivals)
{
    OpenedFolder opened;
    // A missing held folder reads as a missing folder.
    if (from)
        opened.folder = FolderHandle::OpenAt(from->fd(), relative, path);
    else
        errno = ENOENT;
    return ReadOpened(std::move(opened), path, mask, parts, ticket, types, arrivals);
}

} // namespace sonabel::files
