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

// A failed read leaves the list on its old folder with its old entries.
template <typename ReadFolder> void TFileListBox::MoveTo(const std::string& folder, ReadFolder read)
{
    if (read_ && folder == directory_)
        return;
    const std::string previous = directory_;
    directory_ = folder;
    try {
        read();
    } catch (...) {
        directory_ = previous;
        throw;
    }
}

void TFileListBox::SetDirectory(const std::string& folder)
{
    MoveTo(folder, [this] { Read(); });
}

void TFileListBox::SetDirectory(const std::string& folder, std::vector<std::string> names)
{
    MoveTo(folder, [&] { TakeRead(std::move(names)); });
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

void TFileListBox::TakeRead(std::vector<std::string> names)
{
    if (const int code = sonabel::files::SetCurrentDirectory(directory_); code != 0)
        throw EInOutError(code);
    items_.clear();
    items_ = std::move(names);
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
