#include "platform/vcl/TFileListBox.h"

#include "platform/files/CurrentDirectory.h"
#include "platform/files/FolderOpen.h"
#include "platform/files/IoCode.h"
#include "platform/files/StorageWorkers.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/StorageWait.h"

#include <cerrno>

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

void TFileListBox::TakeRead(
    const std::string& folder, sonabel::files::FolderRef handle, std::vector<std::string> names)
{
    Store(folder, std::move(handle), std::move(names));
    firstReadWaiters_.clear();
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

// A failed read leaves the list on its old folder with its old entries.
void TFileListBox::Read(const std::string& folder, std::function<void()> then)
{
    using namespace sonabel::files;
    const RequestTicket ticket = NextRequestFor(this);
    const FolderRef held = folder_ && folder_->path() == folder ? folder_ : nullptr;
    StorageWorkers& storage = StorageFor(this);
    const TypeSource types = TypeSourceFor(storage.Mounts(), folder);
    auto pending = storage.Run(
        folder, Lane::Browse, ticket, [folder, mask = fileMask_, ticket, held, types] {
            OpenedFolder opened = OpenAndReadFolder(folder, mask, ReadParts::Files, ticket, types);
            // A folder deeper than PATH_MAX has no usable path, but the one held open reads.
            if (opened.code == IoCodeFromErrno(ENAMETOOLONG) && held)
                opened
                    = OpenAndReadFolderAt(held, ".", folder, mask, ReadParts::Files, ticket, types);
            return opened;
        });
    WhenReadyFor<OpenedFolder>(this, std::move(pending), ticket,
        [this, folder, then = std::move(then)](const OpenedFolder& opened) {
            if (opened.code != 0) {
                firstReadWaiters_.clear();
                firstReadStarted_ = read_;
                throw EInOutError(opened.code);
            }
            Store(folder, opened.folder, opened.files);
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
