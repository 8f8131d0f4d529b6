#include "platform/vcl/TFileListBox.h"

#include "platform/files/CurrentDirectory.h"
#include "platform/files/FolderReader.h"
#include "platform/vcl/Exception.h"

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

void TFileListBox::SetDirectory(const std::string& folder)
{
    if (read_ && folder == directory_)
        return;
    const std::string previous = directory_;
    directory_ = folder;
    try {
        Read();
    } catch (...) {
        directory_ = previous;
        throw;
    }
}

void TFileListBox::Update()
{
    Read();
}

void TFileListBox::Read()
{
    if (const int code = sonabel::files::SetCurrentDirectory(directory_); code != 0)
        throw EInOutError(code);
    items_.clear();
    items_ = sonabel::files::ReadMatchingFiles(directory_, fileMask_);
    read_ = true;
}

void TFileListBox::EnsureRead()
{
    if (!read_)
        Read();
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
