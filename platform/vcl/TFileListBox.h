#pragma once

#include "core/FileMask.h"
#include "platform/vcl/TControl.h"

#include <QWidget>

#include <string>
#include <vector>

// The names of the files of one folder that match a mask, sorted, kept as their exact bytes.
// It reads its folder at the first question about its entries, when given another folder, and
// on Update(); every read first makes the folder the current directory again.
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
    // Points the list at a folder, reading it when it is another folder than its own.
    void SetDirectory(const std::string& folder);
    // The same, for a caller that has just read the folder's names matching MaskMatcher()
    // (sorted, as files::ReadMatchingFiles gives them): the list takes them as its read, which
    // still makes the folder current first and raises when it cannot.
    void SetDirectory(const std::string& folder, std::vector<std::string> names);
    [[nodiscard]] const sonabel::core::FileMask& MaskMatcher() const { return fileMask_; }
    // Reads the list's own folder again.
    void Update();

    [[nodiscard]] int Count();
    [[nodiscard]] std::string Item(int index);

private:
    void Read();
    void TakeRead(std::vector<std::string> names);
    template <typename ReadFolder> void MoveTo(const std::string& folder, ReadFolder read);
    void EnsureRead();

    QString mask_ = QStringLiteral("*.*");
    sonabel::core::FileMask fileMask_ { "*.*" };
    bool extendedSelect_ = true;
    int itemHeight_ = 13;
    std::string directory_;
    std::vector<std::string> items_;
    bool read_ = false;
};
