#include "platform/vcl/TDriveComboBox.h"

#include "platform/files/CurrentDirectory.h"
#include "platform/files/DesktopShares.h"
#include "platform/files/IoCode.h"
#include "platform/files/StorageWorkers.h"
#include "platform/vcl/AfterFirstPaint.h"
#include "platform/vcl/DisplayName.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/StorageWait.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TDirectoryListBox.h"
#include "platform/vcl/Volumes.h"

#include <QAbstractItemView>

#include <algorithm>
#include <cerrno>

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
    AfterFirstPaint::Watch(*this, [this] { FollowDesktopShares(); });
}

void TDriveComboBox::AddItems()
{
    shown_ = MountedVolumes();
    clear();
    for (const Volume& volume : shown_)
        addItem(DisplayName(sonabel::files::DriveEntryText(volume)));
}

void TDriveComboBox::FollowDesktopShares()
{
    if (sharesFollowed_ || !FormHasStorage(this))
        return;
    sharesFollowed_ = true;
    sharesToken_ = ::FollowDesktopShares(StorageFor(this).Mounts(), [this] { VolumesChanged(); });
}

// The entries change under nobody's pointer: while the list is dropped down they stay as the
// user sees them, and a pick of a share that has gone meanwhile fails as a pick of any volume
// that has gone does.
void TDriveComboBox::VolumesChanged()
{
    if (view()->isVisible()) {
        changedWhileDropped_ = true;
        return;
    }
    if (shown_ == MountedVolumes())
        return;
    const std::string listed
        = dirList_ ? dirList_->Directory() : sonabel::files::CurrentDirectory();
    const bool onListed = selected_ == IndexOfFolder(listed);
    const std::string selected = Drive();
    AddItems();
    // The box goes on showing the listed folder's volume: a share that came may be the one
    // that holds it. Another selected volume stays selected while it is there; one that went
    // gives way to the listed folder's.
    int index = -1;
    for (std::size_t i = 0; i < shown_.size() && !onListed && !selected.empty(); ++i) {
        if (shown_[i].mountPoint == selected)
            index = static_cast<int>(i);
    }
    if (index < 0)
        index = IndexOfFolder(listed);
    selected_ = index;
    setCurrentIndex(selected_);
}

// The list closes before the entry picked in it is activated: the change waits for that too.
void TDriveComboBox::hidePopup()
{
    QComboBox::hidePopup();
    if (changedWhileDropped_) {
        changedWhileDropped_ = false;
        QMetaObject::invokeMethod(this, &TDriveComboBox::VolumesChanged, Qt::QueuedConnection);
    }
}

namespace {

bool IsDesktopShare(const Volume& volume)
{
    return volume.fsType == sonabel::files::kDesktopSharesType;
}

bool IsMounted(const Volume& volume)
{
    const std::vector<Volume>& volumes = MountedVolumes();
    return std::find(volumes.begin(), volumes.end(), volume) != volumes.end();
}

} // namespace

int TDriveComboBox::IndexOfFolder(const std::string& folder) const
{
    const Volume* volume = sonabel::files::VolumeOfPath(shown_, folder);
    return volume ? static_cast<int>(volume - shown_.data()) : -1;
}

std::string TDriveComboBox::Drive() const
{
    if (selected_ < 0 || static_cast<std::size_t>(selected_) >= shown_.size())
        return {};
    return shown_[static_cast<std::size_t>(selected_)].mountPoint;
}

void TDriveComboBox::Pick(int index)
{
    if (index >= 0 && static_cast<std::size_t>(index) < shown_.size() && index != selected_) {
        selected_ = index;
        const Volume& volume = shown_[static_cast<std::size_t>(index)];
        // A share the desktop has unmounted since the entries were made is a volume that has
        // gone: its folder is not asked, whatever gvfs would answer for it now.
        if (IsDesktopShare(volume) && !IsMounted(volume)) {
            selected_ = dirList_ ? IndexOfFolder(dirList_->Directory()) : -1;
            setCurrentIndex(selected_);
            throw EInOutError(sonabel::files::IoCodeFromErrno(ENOENT));
        }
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
        lastFolderOnVolume_[shown_[static_cast<std::size_t>(index)].mountPoint] = folder;
    if (built_ && index != selected_) {
        selected_ = index;
        setCurrentIndex(index);
    }
}
