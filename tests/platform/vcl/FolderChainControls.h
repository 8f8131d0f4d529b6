#pragma once

#include "platform/vcl/TDirectoryListBox.h"
#include "platform/vcl/TDriveComboBox.h"
#include "platform/vcl/TFileListBox.h"

#include <QString>

// The drive box, the folder list and a hidden WAV list on `form`, linked by name as the
// browser window links them; the caller finishes the form.
struct FolderChainControls {
    TDriveComboBox* drives = nullptr;
    TDirectoryListBox* folders = nullptr;
    TFileListBox* files = nullptr;
};

inline FolderChainControls AddFolderChain(QWidget& form, int driveBoxWidth)
{
    FolderChainControls chain;
    chain.drives = new TDriveComboBox(&form);
    chain.drives->setObjectName(QStringLiteral("DriveComboBox1"));
    chain.drives->setGeometry(5, 1, driveBoxWidth, 19);
    chain.drives->setDirList(QStringLiteral("DirectoryListBox1"));
    chain.folders = new TDirectoryListBox(&form);
    chain.folders->setObjectName(QStringLiteral("DirectoryListBox1"));
    chain.folders->setGeometry(5, 25, 260, 250);
    chain.folders->setFileList(QStringLiteral("FileListBox1"));
    chain.files = new TFileListBox(&form);
    chain.files->setObjectName(QStringLiteral("FileListBox1"));
    chain.files->setMask(QStringLiteral("*.wav"));
    chain.files->setVisible(false);
    return chain;
}
