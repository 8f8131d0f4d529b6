#pragma once

#include "core/FileMask.h"
#include "platform/files/FolderHandle.h"
#include "platform/vcl/TControl.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

// The names of the files of one folder that match a mask, sorted, kept as their exact bytes,
// and the folder itself held open, so that its names can be opened wherever the current
// directory is and whatever the folder has been renamed to. It reads its folder at the first
// question about its entries, when given another folder, and on Update(); every read first
// makes the folder the current directory again. Reads run on the folder's storage worker; the
// steps given to a read run once it has arrived.
class TFileListBox : public QWidget, public TControl {
    Q_OBJECT
public:
    VCL_CONTROL
    explicit TFileListBox(QWidget* parent = nullptr);

    void setMask(const QString& mask);
    [[nodiscard]] QString Mask() const { return mask_; }
    void setExtendedSelect(bool extended) { extendedSelect_ = extended; }
    [[nodiscard]] bool ExtendedSelect() const { return extendedSelect_; }
    void setItemHeight(int height) { itemHeight_ = height; }
    [[nodiscard]] int ItemHeight() const { return itemHeight_; }

    [[nodiscard]] const std::string& Directory() const { return directory_; }
    // The folder held open by the latest read; nullptr before the first.
    [[nodiscard]] const sonabel::files::FolderRef& Folder() const { return folder_; }
    // Points the list at a folder, reading it when it is another folder than its own.
    void SetDirectory(const std::string& folder, std::function<void()> then = {});
    // For a caller that has just opened and read the folder (the folder list): the list takes
    // its names matching MaskMatcher() as its read.
    void TakeRead(const std::string& folder, sonabel::files::FolderRef handle,
        std::vector<std::string> names);
    [[nodiscard]] const sonabel::core::FileMask& MaskMatcher() const { return fileMask_; }
    // Reads the list's own folder again, then runs `then`. A folder that cannot be made current
    // raises EInOutError there, and the list keeps its entries.
    void Update(std::function<void()> then = {});
    // Runs `then` once the folder has been read: at once when it has, else after the first
    // read, which starts here unless it is under way. A failed first read drops what waited;
    // so does a folder the folder list hands over meanwhile, since the user has moved on.
    void EnsureRead(std::function<void()> then);

    [[nodiscard]] int Count();
    [[nodiscard]] std::string Item(int index);

private:
    void Read(const std::string& folder, std::function<void()> then);
    void Store(const std::string& folder, sonabel::files::FolderRef handle,
        std::vector<std::string> names);
    void EnsureRead();

    QString mask_ = QStringLiteral("*.*");
    sonabel::core::FileMask fileMask_ { "*.*" };
    bool extendedSelect_ = true;
    int itemHeight_ = 13;
    std::string directory_;
    std::vector<std::string> items_;
    sonabel::files::FolderRef folder_;
    bool read_ = false;
    bool firstReadStarted_ = false;
    std::vector<std::function<void()>> firstReadWaiters_;
};
