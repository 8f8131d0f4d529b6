#pragma once

#include "platform/files/Volumes.h"
#include "platform/vcl/TControl.h"

#include <QComboBox>

#include <map>
#include <memory>
#include <string>
#include <vector>

class TDirectoryListBox;

// The mounted volumes, one entry each, built when first shown; the shares the desktop has
// mounted follow once read off the window's thread, so a share that does not answer never
// holds up the box, and come and go as the desktop mounts and unmounts them, the selected
// volume staying selected. Picking another volume moves the linked folder list to it (to the
// folder last opened on it in this run, else its mount point) before OnChange fires; a volume
// that cannot be opened, or a share unmounted since the entries were made, raises EInOutError
// instead, and the box shows the listed folder's volume again.
class TDriveComboBox : public QComboBox, public TControl {
    Q_OBJECT
public:
    VCL_CONTROL
    explicit TDriveComboBox(QWidget* parent = nullptr);

    void setDirList(const QString& name) { dirListName_ = name; }
    [[nodiscard]] TDirectoryListBox* DirList() const { return dirList_; }
    void setImeName(const QString& name) { imeName_ = name; }
    [[nodiscard]] QString ImeName() const { return imeName_; }
    // The mount point of the selected volume; empty when none is selected.
    [[nodiscard]] std::string Drive() const;
    // What a pick of entry `index` by the user does.
    void Pick(int index);

    TNotifyEvent OnChange;

    void ResolveLinks(QWidget* form) override;

    void hidePopup() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Build();
    void FollowDesktopShares();
    void VolumesChanged();
    void AddItems();
    void FollowFolderList();
    [[nodiscard]] int IndexOfFolder(const std::string& folder) const;

    QString dirListName_;
    QString imeName_;
    TDirectoryListBox* dirList_ = nullptr;
    bool built_ = false;
    bool sharesFollowed_ = false;
    bool changedWhileDropped_ = false;
    std::shared_ptr<void> sharesToken_;
    // The volumes as the entries show them: MountedVolumes when they were last built.
    std::vector<sonabel::files::Volume> shown_;
    int selected_ = -1;
    std::map<std::string, std::string> lastFolderOnVolume_;
};
