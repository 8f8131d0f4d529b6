#include "platform/vcl/TDirectoryListBox.h"

#include "core/CodePage.h"
#include "core/PathRule.h"
#include "platform/files/CurrentDirectory.h"
#include "platform/files/FolderOpen.h"
#include "platform/files/FolderReader.h"
#include "platform/files/StorageWorkers.h"
#include "platform/vcl/AfterFirstPaint.h"
#include "platform/vcl/DisplayName.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/StorageWait.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TFileListBox.h"
#include "platform/vcl/Volumes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <QStyledItemDelegate>

#include <memory>
#include <optional>

namespace {

constexpr int kIndentPerLevel = 8;

// The folders from the volume's root down to the folder itself, as full paths.
std::vector<std::string> ChainTo(const std::string& folder)
{
    const sonabel::files::Volume* volume = sonabel::files::VolumeOfPath(KernelVolumes(), folder);
    const std::string root = volume ? volume->mountPoint : std::string("/");
    std::vector<std::string> chain { root };
    if (folder.size() <= root.size())
        return chain;
    std::string path = root;
    std::size_t pos = root.size();
    while (pos < folder.size()) {
        if (folder[pos] == '/') {
            ++pos;
            continue;
        }
        const std::size_t end = std::min(folder.find('/', pos), folder.size());
        path = sonabel::core::JoinPath(path, std::string_view(folder).substr(pos, end - pos));
        chain.push_back(path);
        pos = end;
    }
    return chain;
}

// Draws each entry indented by its depth in the tree.
class IndentingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override
    {
        QStyleOptionViewItem indented = option;
        indented.rect.setLeft(
            option.rect.left() + index.data(Qt::UserRole).toInt() * kIndentPerLevel);
        QStyledItemDelegate::paint(painter, indented, index);
    }
};

bool SameFolder(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    const sonabel::files::Volume* volume = sonabel::files::VolumeOfPath(MountedVolumes(), a);
    return volume && sonabel::files::IgnoresLetterCase(*volume)
        && sonabel::core::EqualsIgnoringAsciiCase(a, b);
}

std::string LastComponent(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : QListWidget(parent)
    , TControl(this)
    , directory_(sonabel::files::CurrentDirectory())
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    setItemDelegate(new IndentingDelegate(this));
}

void TDirectoryListBox::ResolveLinks(QWidget* form)
{
    if (!fileListName_.isEmpty())
        fileList_ = form->findChild<TFileListBox*>(fileListName_);
}

void TDirectoryListBox::BeginIn(std::string folder)
{
    if (!built_)
        directory_ = std::move(folder);
}

void TDirectoryListBox::setItemHeight(int height)
{
    itemHeight_ = height;
    if (built_)
        Build(subfolders_);
}

void TDirectoryListBox::showEvent(QShowEvent* event)
{
    QListWidget::showEvent(event);
    if (!built_)
        Build();
    if (!iconsWatched_) {
        iconsWatched_ = true;
        AfterFirstPaint::Watch(*viewport(), [this] { LoadFolderIcons(); });
    }
}

// The style's folder icons come from the desktop's icon theme or, without one, from files Qt
// decodes through its image plugins: the first lookup costs milliseconds the first paint need
// not wait for. Until then each row holds a blank of the icon's size, so no text moves.
void TDirectoryListBox::LoadFolderIcons()
{
    closedIcon_ = style()->standardIcon(QStyle::SP_DirClosedIcon);
    openIcon_ = style()->standardIcon(QStyle::SP_DirOpenIcon);
    iconsLoaded_ = true;
    const int chainRows = folderRow_ + 1;
    for (int row = 0; row < count(); ++row)
        item(row)->setIcon(row < chainRows ? openIcon_ : closedIcon_);
}

// The chain is known from the path alone and shows at once; the subfolders follow from the
// folder's storage worker.
void TDirectoryListBox::Build()
{
    using namespace sonabel::files;
    Build({});
    // Not a request of the user's: it must neither supersede the window's first read of the
    // folder's files (both start as the window first shows) nor be superseded by it.
    const RequestTicket ticket;
    const std::string folder = directory_;
    StorageWorkers& storage = StorageFor(this);
    const TypeSource types = TypeSourceFor(storage.Mounts(), folder);
    auto pending = storage.Run(
        folder, Lane::Browse, ticket, [folder, types] { return ReadSubfolders(folder, types); });
    WhenReadyFor<std::vector<std::string>>(this, std::move(pending), ticket,
        [this, folder](const std::vector<std::string>& subfolders) {
            if (folder == directory_)
                Build(subfolders);
        });
}

void TDirectoryListBox::Build(std::vector<std::string> subfolders)
{
    built_ = true;
    subfolders_ = std::move(subfolders);
    const std::vector<std::string> chain = ChainTo(directory_);

    QIcon closedIcon = closedIcon_;
    QIcon openIcon = openIcon_;
    if (!iconsLoaded_) {
        QPixmap blank(iconSize());
        blank.fill(Qt::transparent);
        closedIcon = openIcon = QIcon(blank);
    }
    clear();
    paths_.clear();
    paths_.reserve(chain.size() + subfolders.size());
    auto add = [&](const std::string& path, const QString& text, int level, const QIcon& icon) {
        auto* item = new QListWidgetItem(icon, text);
        item->setSizeHint(QSize(
            fontMetrics().horizontalAdvance(text) + level * kIndentPerLevel + 24, itemHeight_));
        item->setData(Qt::UserRole, level);
        addItem(item);
        paths_.push_back(path);
    };
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const QString text = i == 0 ? DisplayName(chain[i]) : DisplayName(LastComponent(chain[i]));
        add(chain[i], text, static_cast<int>(i), openIcon);
    }
    const int subLevel = static_cast<int>(chain.size());
    for (const std::string& name : subfolders_)
        add(sonabel::core::JoinPath(directory_, name), DisplayName(name), subLevel, closedIcon);
    folderRow_ = static_cast<int>(chain.size()) - 1;
    setCurrentRow(folderRow_);
}

std::string TDirectoryListBox::GetItemPath(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= paths_.size())
        return {};
    return paths_[static_cast<std::size_t>(index)];
}

void TDirectoryListBox::SetDirectory(
    const std::string& path, std::function<void()> then, std::function<void()> failed)
{
    using namespace sonabel::files;
    if (path.empty() || SameFolder(path, directory_)) {
        if (then)
            then();
        return;
    }
    const RequestTicket ticket = NextRequestFor(this);
    const sonabel::core::FileMask matcher
        = fileList_ ? fileList_->MaskMatcher() : sonabel::core::FileMask("");
    // A subfolder of the open folder is opened from the folder held open, so that no path
    // length limits how deep the user can go; any other folder by its path.
    const FolderRef held = fileList_ ? fileList_->Folder() : nullptr;
    std::string child;
    if (held && held->path() == directory_ && path.size() > directory_.size()
        && sonabel::core::JoinPath(directory_, path.substr(path.find_last_of('/') + 1)) == path)
        child = path.substr(path.find_last_of('/') + 1);
    // One pass over the folder serves both lists: a large folder costs a whole read each. The
    // file list takes the names as they are found.
    std::optional<TFileListBox::Listing> listing;
    std::shared_ptr<FileArrivals> arrivals;
    if (fileList_) {
        listing = fileList_->BeginListing(ticket);
        arrivals = fileList_->ArrivalsFor(*listing);
    }
    StorageWorkers& storage = StorageFor(this);
    const TypeSource types = TypeSourceFor(storage.Mounts(), path);
    auto pending = storage.Run(
        path, Lane::Browse, ticket, [path, matcher, ticket, held, child, types, arrivals] {
            return child.empty() ? OpenAndReadFolder(
                       path, matcher, ReadParts::SubfoldersAndFiles, ticket, types, arrivals.get())
                                 : OpenAndReadFolderAt(held, child, path, matcher,
                                     ReadParts::SubfoldersAndFiles, ticket, types, arrivals.get());
        });
    // Names that arrived keep the result wanted past the window's later requests: the ticket
    // the wait is given never goes stale, and the file list decides (TFileListBox::Wanted).
    WhenReadyFor<OpenedFolder>(this, std::move(pending), arrivals ? RequestTicket() : ticket,
        [this, listing, then = std::move(then), failed = std::move(failed)](
            const OpenedFolder& opened) {
            if (listing && fileList_ && !fileList_->Wanted(*listing))
                return;
            if (opened.code != 0) {
                // The entry the user chose stays unopened: the selection goes back to the
                // folder that is listed, so nothing reads the failed one as the open folder.
                if (built_)
                    setCurrentRow(folderRow_);
                if (failed)
                    failed();
                throw EInOutError(opened.code);
            }
            directory_ = opened.path;
            Build(opened.subfolders);
            if (fileList_)
                fileList_->TakeRead(
                    directory_, opened.folder, opened.files, listing ? &*listing : nullptr);
            if (DirectoryChanged)
                DirectoryChanged();
            if (then)
                then();
        });
}

void TDirectoryListBox::OpenCurrent(std::function<void()> then)
{
    SetDirectory(GetItemPath(currentRow()), std::move(then));
}

void TDirectoryListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    setCurrentRow(index.row());
    Click();
}

// Dragging with the button down would move the selection to whatever entry the rebuilt list
// puts under the mouse; the list only changes on a press.
void TDirectoryListBox::mouseMoveEvent(QMouseEvent* /*event*/)
{ }
void TDirectoryListBox::mouseReleaseEvent(QMouseEvent* /*event*/)
{ }

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        Application->Guard([this] { OpenCurrent(); });
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Application->Guard([this] { OpenCurrent(); });
        return;
    }
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before)
        Click();
}
