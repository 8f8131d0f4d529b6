#include "platform/vcl/TFileListBox.h"

#include "platform/files/CurrentDirectory.h"
#include "platform/files/FolderOpen.h"
#include "platform/files/IoCode.h"
#include "platform/files/StorageWorkers.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/StorageWait.h"

#include "core/NameOrder.h"

#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

namespace {

// Both in NameLess order, as the list keeps its names.
void MergeNames(std::vector<std::string>& names, const std::vector<std::string>& more)
{
    std::vector<std::string> merged;
    merged.reserve(names.size() + more.size());
    std::merge(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()),
        more.begin(), more.end(), std::back_inserter(merged), sonabel::core::NameLess());
    names.swap(merged);
}

} // namespace

TFileListBox::TFileListBox(QWidget* parent)
    : QWidget(parent)
    , TControl(this)
    , directory_(sonabel::files::CurrentDirectory())
{
    setFocusPolicy(Qt::NoFocus);
}

void TFileListBox::setMask(const QString& mask)
{
    mask_ = mask;
    fileMask_ = sonabel::core::FileMask(mask.toStdString());
    read_ = false;
}

void TFileListBox::SetDirectory(const std::string& folder, std::function<void()> then)
{
    if (read_ && folder == directory_) {
        if (then)
            then();
        return;
    }
    Read(folder, std::move(then));
}

void TFileListBox::TakeRead(const std::string& folder, sonabel::files::FolderRef handle,
    std::vector<std::string> names, const Listing* listing)
{
    Finish(listing, folder, std::move(handle), names);
    firstReadWaiters_.clear();
}

TFileListBox::Listing TFileListBox::BeginListing(sonabel::files::RequestTicket request)
{
    arrivedRead_ = false;
    return { ++listings_, std::move(request) };
}

std::shared_ptr<sonabel::files::FileArrivals> TFileListBox::ArrivalsFor(const Listing& listing)
{
    std::shared_ptr<UiMailbox> mailbox = ApplicationMailbox();
    if (!mailbox)
        return nullptr;
    return std::make_shared<sonabel::files::FileArrivals>(
        [mailbox, guard = QPointer<TFileListBox>(this), listing](
            const sonabel::files::FolderRef& folder, const std::string& path,
            std::vector<std::string> names) {
            mailbox->Post([guard, listing, folder, path, names = std::move(names)]() mutable {
                if (guard)
                    RunGuarded(
                        [&] { guard->TakeArrival(listing, folder, path, std::move(names)); });
            });
        },
        arrivalFirst_, arrivalEvery_);
}

bool TFileListBox::Wanted(const Listing& listing) const
{
    return listing.request.Current() || (owner_ == listing.id && ownerArriving_);
}

bool TFileListBox::TakeArrivedRead()
{
    return std::exchange(arrivedRead_, false);
}

void TFileListBox::TakeArrival(const Listing& listing, const sonabel::files::FolderRef& folder,
    const std::string& path, std::vector<std::string> names)
{
    const bool first = owner_ != listing.id || !ownerArriving_;
    if (first) {
        // Only the window's latest request moves the list, and only while it has not ended: a
        // read that ended within the grace has handed over its whole list already.
        if (!listing.request.Current() || listing.id <= owner_)
            return;
        owner_ = listing.id;
        ownerArriving_ = true;
        directory_ = path;
        folder_ = folder;
        items_.clear();
        read_ = true;
    }
    MergeNames(items_, names);
    if (OnArrive)
        OnArrive(names, first);
}

// The end of a read. The reader hands on the last names found before its result (FileArrivals),
// so a list that followed its batches holds every name already: a hundred thousand of them
// are then neither compared nor copied again. Should any be missing, they go on as one more
// batch, so that whoever followed the batches holds the whole list.
void TFileListBox::Finish(const Listing* listing, const std::string& folder,
    sonabel::files::FolderRef handle, const std::vector<std::string>& names)
{
    const bool arrived = listing && owner_ == listing->id && ownerArriving_;
    if (arrived && items_.size() == names.size()) {
        directory_ = folder;
        folder_ = std::move(handle);
        owner_ = listing->id;
        ownerArriving_ = false;
        arrivedRead_ = true;
        return;
    }
    if (arrived) {
        std::vector<std::string> rest;
        std::set_difference(names.begin(), names.end(), items_.begin(), items_.end(),
            std::back_inserter(rest), sonabel::core::NameLess());
        if (!rest.empty()) {
            MergeNames(items_, rest);
            if (OnArrive)
                OnArrive(rest, false);
        }
    }
    Store(folder, std::move(handle), names);
    owner_ = listing ? listing->id : ++listings_;
    ownerArriving_ = false;
    arrivedRead_ = arrived;
}

void TFileListBox::Store(
    const std::string& folder, sonabel::files::FolderRef handle, std::vector<std::string> names)
{
    directory_ = folder;
    folder_ = std::move(handle);
    items_ = std::move(names);
    read_ = true;
}

void TFileListBox::Update(std::function<void()> then)
{
    Read(directory_, std::move(then));
}

void TFileListBox::EnsureRead(std::function<void()> then)
{
    if (read_) {
        if (then)
            then();
        return;
    }
    if (then)
        firstReadWaiters_.push_back(std::move(then));
    if (firstReadStarted_)
        return;
    firstReadStarted_ = true;
    Read(directory_, [this] {
        const std::vector<std::function<void()>> waiters = std::move(firstReadWaiters_);
        firstReadWaiters_.clear();
        for (const auto& waiter : waiters)
            waiter();
    });
}

// A failed read leaves the list on its old folder with its old entries. A read of the listed
// folder again keeps its names listed until the new list is whole.
void TFileListBox::Read(const std::string& folder, std::function<void()> then)
{
    using namespace sonabel::files;
    const RequestTicket ticket = NextRequestFor(this);
    const Listing listing = BeginListing(ticket);
    const std::shared_ptr<FileArrivals> arrivals
        = read_ && folder == directory_ ? nullptr : ArrivalsFor(listing);
    const FolderRef held = folder_ && folder_->path() == folder ? folder_ : nullptr;
    StorageWorkers& storage = StorageFor(this);
    const TypeSource types = TypeSourceFor(storage.Mounts(), folder);
    auto pending = storage.Run(
        folder, Lane::Browse, ticket, [folder, mask = fileMask_, ticket, held, types, arrivals] {
            OpenedFolder opened
                = OpenAndReadFolder(folder, mask, ReadParts::Files, ticket, types, arrivals.get());
            // A folder deeper than PATH_MAX has no usable path, but the one held open reads.
            if (opened.code == IoCodeFromErrno(ENAMETOOLONG) && held)
                opened = OpenAndReadFolderAt(
                    held, ".", folder, mask, ReadParts::Files, ticket, types, arrivals.get());
            return opened;
        });
    // Names that arrived keep the result wanted past the window's later requests: the ticket
    // the wait is given never goes stale, and Wanted() decides.
    WhenReadyFor<OpenedFolder>(this, std::move(pending), arrivals ? RequestTicket() : ticket,
        [this, folder, listing, then = std::move(then)](const OpenedFolder& opened) {
            if (!Wanted(listing))
                return;
            if (opened.code != 0) {
                firstReadWaiters_.clear();
                firstReadStarted_ = read_;
                throw EInOutError(opened.code);
            }
            Finish(&listing, folder, opened.folder, opened.files);
            if (then)
                then();
        });
}

void TFileListBox::EnsureRead()
{
    // Only a caller that asks for entries before any read gets here; it has to wait for them.
    if (!read_) {
        const auto grace = StorageGrace();
        SetStorageGrace(std::chrono::hours(1));
        try {
            Read(directory_, {});
        } catch (...) {
            SetStorageGrace(grace);
            throw;
        }
        SetStorageGrace(grace);
    }
}

int TFileListBox::Count()
{
    EnsureRead();
    return static_cast<int>(items_.size());
}

std::string TFileListBox::Item(int index)
{
    EnsureRead();
    return items_.at(static_cast<std::size_t>(index));
}
