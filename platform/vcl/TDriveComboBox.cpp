#include "platform/vcl/TDriveComboBox.h"

#include "platform/files/CurrentDirectory.h"
#include "platform/files/DesktopShares.h"
#include "platform/files/StorageWorkers.h"
#include "platform/vcl/AfterFirstPaint.h"
#include "platform/vcl/DisplayName.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/StorageWait.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TDirectoryListBox.h"
#include "platform/vcl/Volumes.h"

#include <QPointer>

using sonabel::files::Volume;

TDriveComboBox::TDriveComboBox(QWidget* parent)
    : QComboBox(parent)
    , TControl(this)
{
    setEditable(false);
    connect(this, &QComboBox::activated, this,
        [this](int index) { Application->Guard([this, index] { Pick(index); }); });
}

void TDriveComboBox::ResolveLinks(QWidget* form)
{
    if (dirListName_.isEmpty())
        return;
    dirList_ = form->findChild<TDirectoryListBox*>(dirListName_);
    if (dirList_)
        dirList_->DirectoryChanged = [this] { FollowFolderList(); };
}

void TDriveComboBox::showEvent(QShowEvent* event)
{
    QComboBox::showEvent(event);
    if (!built_)
        Build();
}

void TDriveComboBox::Build()
{
    built_ = true;
    AddItems();
    selected_ = IndexOfFolder(sonabel::files::CurrentDirectory());
    setCurrentIndex(selected_);
    // The first picture of the window never waits on gvfs, however it answers.
    AfterFirstPaint::Watch(*this, [this] { ReadDesktopShares(); });
}

void TDriveComboBox::AddItems()
{
    clear();
    for (const Volume& volume : MountedVolumes())
        addItem(DisplayName(sonabel::files::DriveEntryText(volume)));
}

void TDriveComboBox::ReadDesktopShares()
{
    using namespace sonabel::files;
    if (sharesRequested_ || !FormHasStorage(this))
        return;
    sharesRequested_ = true;
    StorageWorkers& storage = StorageFor(this);
    const std::string folder = DesktopSharesFolder(storage.Mounts());
    if (folder.empty())
        return;
    // Not a request of the user's: no click makes it stale, and none waits for it.
    const RequestTicket ticket;
    auto pending = storage.Run(folder, Lane::Browse, ticket,
        [folder] { return sonabel::files::ReadDesktopShares(folder); });
    WhenReady<std::vector<Volume>>(std::move(pending), ticket,
        [guard = QPointer<TDriveComboBox>(this)](const std::vector<Volume>& shares) {
            if (!guard)
                return;
            SetDesktopShares(shares);
            guard->AddItems();
            // The listed folder may be on a share that had no entry until now.
            guard->selected_
                = guard->IndexOfFolder(guard->dirList_ ? guard->dirList_->Directory()
                                                       : sonabel::files::CurrentDirectory());
            guard->setCurrentIndex(guard->selected_);
        });
}

int TDriveComboBox::IndexOfFolder(const std::string& folder) const
{
    const std::vector<Volume>& volumes = MountedVolumes();
    const Volume* volume = sonabel::files::VolumeOfPath(volumes, folder);
    return volume ? static_cast<int>(volume - volumes.data()) : -1;
}

std::string TDriveComboBox::Drive() const
{
    const std::vector<Volume>& volumes = MountedVolumes();
    if (selected_ < 0 || static_cast<std::size_t>(selected_) >= volumes.size())
        return {};
    return volumes[static_cast<std::size_t>(selected_)].mountPoint;
}

void TDriveComboBox::Pick(int index)
{
    const std::vector<Volume>& volumes = MountedVolumes();
    if (index >= 0 && static_cast<std::size_t>(index) < volumes.size() && index != selected_) {
        selected_ = index;
        const Volume& volume = volumes[static_cast<std::size_t>(index)];
        if (dirList_ && IndexOfFolder(dirList_->Directory()) != index) {
            const std::string target = lastFolderOnVolume_.count(volume.mountPoint) != 0
                ? lastFolderOnVolume_[volume.mountPoint]
                : volume.mountPoint;
            setCurrentIndex(selected_);
            // OnChange follows the move, once the folder has been opened on its worker. When
            // nothing moved, the box goes back to the volume of the folder that is listed.
            dirList_->SetDirectory(
                target, [this] { TApplication::Fire(OnChange, this); },
                [this] {
                    selected_ = IndexOfFolder(dirList_->Directory());
                    setCurrentIndex(selected_);
                });
            return;
        }
    }
    setCurrentIndex(selected_);
    TApplication::Fire(OnChange, this);
}

// The folder list can walk onto another volume through a mount point; the box shows where it
// went, and remembers the folder on each volume for the next pick of that volume.
void TDriveComboBox::FollowFolderList()
{
    if (!dirList_)
        return;
    const std::string& folder = dirList_->Directory();
    const int index = IndexOfFolder(folder);
    if (index >= 0)
        lastFolderOnVolume_[MountedVolumes()[static_cast<std::size_t>(index)].mountPoint] = folder;
    if (built_ && index != selected_) {
        selected_ = index;
        setCurrentIndex(index);
    }
}
