#pragma once

#include "platform/vcl/TControl.h"

#include <QIcon>
#include <QListWidget>

#include <functional>
#include <string>
#include <vector>

class TFileListBox;

// The folder tree of one folder as a flat list: the root of its volume, each ancestor, the
// folder itself (selected), then its subfolders. Opening an entry makes it the current
// directory, rebuilds the list around it and hands it to the linked file list. A change of the
// selected entry by the user fires OnClick; the list itself opens an entry only on a double
// click or Enter.
class TDirectoryListBox : public QListWidget, public TControl {
    Q_OBJECT
public:
    VCL_CONTROL
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    void setFileList(const QString& name) { fileListName_ = name; }
    [[nodiscard]] TFileListBox* FileList() const { return fileList_; }
    void setImeName(const QString& name) { imeName_ = name; }
    [[nodiscard]] QString ImeName() const { return imeName_; }
    void setItemHeight(int height);
    [[nodiscard]] int ItemHeight() const { return itemHeight_; }

    [[nodiscard]] const std::string& Directory() const { return directory_; }
    // The folder the list shows when it first shows; by default the current directory when the
    // list was made. For a list made after the process may have moved on from where it began.
    void BeginIn(std::string folder);
    // Opens a folder by path, then runs `then`: only `then` runs when the path is empty or the
    // folder already open. When it cannot be made current, `failed` runs and EInOutError is
    // raised, with the listed folder's entry selected again and nothing else changed. The
    // folder is opened and read on its volume's storage worker; when that takes longer than
    // the grace, the rest runs once it has arrived, unless a later request of the window has
    // superseded it.
    void SetDirectory(const std::string& path, std::function<void()> then = {},
        std::function<void()> failed = {});
    [[nodiscard]] int ItemIndex() const { return currentRow(); }
    // The full path of an entry: the volume's root, an ancestor, the folder, or a subfolder.
    [[nodiscard]] std::string GetItemPath(int index) const;
    // Opens the selected entry, then runs `then`.
    void OpenCurrent(std::function<void()> then = {});

    // Lets a linked drive box follow the folder onto another volume.
    std::function<void()> DirectoryChanged;

    void ResolveLinks(QWidget* form) override;

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Build();
    void Build(std::vector<std::string> subfolders);
    void LoadFolderIcons();

    QString fileListName_;
    QString imeName_;
    TFileListBox* fileList_ = nullptr;
    int itemHeight_ = 16;
    std::string directory_;
    std::vector<std::string> paths_;
    int folderRow_ = -1; // the entry of directory_ itself
    std::vector<std::string> subfolders_;
    bool built_ = false;
    bool iconsWatched_ = false;
    bool iconsLoaded_ = false;
    QIcon closedIcon_;
    QIcon openIcon_;
};
