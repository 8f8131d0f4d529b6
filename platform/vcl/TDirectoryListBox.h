#pragma once

#include "platform/vcl/TControl.h"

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
    // Opens a folder by path: nothing happens when it is empty or the folder already open;
    // raises EInOutError when it cannot be made current, with the listed folder's entry
    // selected again and nothing else changed.
    void SetDirectory(const std::string& path);
    [[nodiscard]] int ItemIndex() const { return currentRow(); }
    // The full path of an entry: the volume's root, an ancestor, the folder, or a subfolder.
    [[nodiscard]] std::string GetItemPath(int index) const;
    // Opens the selected entry.
    void OpenCurrent();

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
    void Build(const std::vector<std::string>& subfolders);

    QString fileListName_;
    QString imeName_;
    TFileListBox* fileList_ = nullptr;
    int itemHeight_ = 16;
    std::string directory_;
    std::vector<std::string> paths_;
    int folderRow_ = -1; // the entry of directory_ itself
    bool built_ = false;
};
