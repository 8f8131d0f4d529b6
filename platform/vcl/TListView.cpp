#include "platform/vcl/TListView.h"

#include "platform/vcl/ListItemModel.h"
#include "platform/vcl/TApplication.h"

#include "core/PathRule.h"

#include <QApplication>
#include <QDrag>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

std::string TListItem::Caption() const
{
    return view_->model_->Caption(index_);
}

void TListItem::setCaption(std::string caption)
{
    view_->model_->SetCaption(index_, std::move(caption));
}

bool TListItem::Selected() const
{
    view_->model_->Commit();
    return view_->selectionModel()->isSelected(view_->model_->index(index_));
}

void TListItem::setSelected(bool selected)
{
    view_->model_->Commit();
    // The selection model takes any number of rows; a single-selection list keeps one.
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Deselect;
    if (selected)
        flags = view_->MultiSelect() ? QItemSelectionModel::Select
                                     : QItemSelectionModel::ClearAndSelect;
    view_->selectionModel()->select(view_->model_->index(index_), flags);
}

bool TListItem::Focused() const
{
    view_->model_->Commit();
    return view_->currentIndex().row() == index_;
}

void TListItem::setFocused(bool focused)
{
    view_->model_->Commit();
    // Marking an item scrolls nothing: the stepping handlers bring it into view by their own
    // rule, which Qt's scroll-to-current would otherwise pre-empt. Arrow keys still scroll.
    const bool autoScroll = view_->hasAutoScroll();
    view_->setAutoScroll(false);
    if (focused)
        view_->selectionModel()->setCurrentIndex(
            view_->model_->index(index_), QItemSelectionModel::NoUpdate);
    else if (Focused())
        view_->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    view_->setAutoScroll(autoScroll);
}

QPoint TListItem::Position() const
{
    view_->model_->Commit();
    return view_->visualRect(view_->model_->index(index_)).topLeft();
}

void TListItems::Clear()
{
    view_->model_->Clear();
}

TListItem TListItems::Add()
{
    return { view_, view_->model_->Append() };
}

void TListItems::InsertSorted(const std::vector<std::string>& names)
{
    view_->model_->InsertSorted(names);
}

TListItem TListItems::Item(int index) const
{
    return { view_, index };
}

int TListItems::Count() const
{
    return view_->model_->Count();
}

TListView::TListView(QWidget* parent)
    : QListView(parent)
    , TControl(this)
    , model_(new ListItemModel(this))
    , items_(this)
{
    setModel(model_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideNone);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    model_->SetFont(font());
    ApplySelectionPalette();
}

int TListView::SelCount() const
{
    model_->Commit();
    return static_cast<int>(selectionModel()->selectedRows().size());
}

std::optional<TListItem> TListView::Selected() const
{
    model_->Commit();
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    int lowest = rows.front().row();
    for (const QModelIndex& row : rows)
        lowest = std::min(lowest, row.row());
    return TListItem(const_cast<TListView*>(this), lowest);
}

void TListView::Scroll(int dx, int dy)
{
    model_->Commit();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
}

int TListView::ItemX(int index) const
{
    return TListItem(const_cast<TListView*>(this), index).Position().x();
}

void TListView::ScrollBy(int dx, int dy)
{
    Scroll(dx, dy);
}

void TListView::setViewStyle(TViewStyle style)
{
    viewStyle_ = style;
    if (style == vsList) {
        setViewMode(QListView::ListMode);
        setFlow(QListView::TopToBottom);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
    }
}

void TListView::setReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    setEditTriggers(
        readOnly ? QAbstractItemView::NoEditTriggers : QAbstractItemView::EditKeyPressed);
}

void TListView::setHideSelection(bool hide)
{
    hideSelection_ = hide;
    ApplySelectionPalette();
}

void TListView::setMultiSelect(bool multi)
{
    multiSelect_ = multi;
    setSelectionMode(
        multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TListView::ApplyColor(const QColor& color)
{
    TControl::ApplyColor(color);
    ApplySelectionPalette();
}

// Without the focus the selection is drawn like any other item, so it cannot be told apart.
void TListView::ApplySelectionPalette()
{
    QPalette palette = this->palette();
    const QPalette::ColorGroup focused = QPalette::Active;
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
        hideSelection_ ? palette.color(focused, QPalette::Base)
                       : palette.color(focused, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
        hideSelection_ ? palette.color(focused, QPalette::Text)
                       : palette.color(focused, QPalette::HighlightedText));
    setPalette(palette);
}

void TListView::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        model_->SetFont(font());
}

void TListView::mousePressEvent(QMouseEvent* event)
{
    model_->Commit();
    pressedInside_ = event->button() == Qt::LeftButton;
    const bool onItem = indexAt(event->position().toPoint()).isValid();
    if (pressedInside_ && onItem && dragSourceFolder_) {
        pendingPress_ = event->position().toPoint();
        setFocus(Qt::MouseFocusReason);
        return;
    }
    // A press on empty space leaves nothing selected, as in any list of files.
    if (pressedInside_ && !onItem)
        selectionModel()->clearSelection();
    QListView::mousePressEvent(event);
}

void TListView::mouseMoveEvent(QMouseEvent* event)
{
    if (!pendingPress_) {
        QListView::mouseMoveEvent(event);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - *pendingPress_).manhattanLength()
            < QApplication::startDragDistance())
        return;
    const QModelIndex index = indexAt(*pendingPress_);
    pendingPress_.reset();
    pressedInside_ = false;
    if (!index.isValid())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(MimeDataForItem(index.row()));
    // Copy only: a file manager must never be able to move the sound away.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void TListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (pendingPress_) {
        // Not a drag after all: the press takes effect now, as a plain click.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(*pendingPress_),
            event->globalPosition(), Qt::LeftButton, Qt::LeftButton, event->modifiers());
        pendingPress_.reset();
        QListView::mousePressEvent(&press);
    }
    QListView::mouseReleaseEvent(event);
    const bool click = pressedInside_ && event->button() == Qt::LeftButton
        && viewport()->rect().contains(event->position().toPoint());
    pressedInside_ = false;
    if (click)
        Click();
}

void TListView::keyPressEvent(QKeyEvent* event)
{
    model_->Commit();
    const std::optional<TListItem> before = Selected();
    QListView::keyPressEvent(event);
    const std::optional<TListItem> after = Selected();
    if (after && (!before || before->Index() != after->Index()) && OnKeySelect)
        TApplication::Fire(OnKeySelect, this);
}

QModelIndex TListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // Qt starts every key at the first item when no item is focused; End still means the last.
    if (action == MoveEnd && !currentIndex().isValid() && model_->rowCount() > 0)
        return model_->index(model_->rowCount() - 1);
    return QListView::moveCursor(action, modifiers);
}

void TListView::focusInEvent(QFocusEvent* event)
{
    // Qt makes the first row current when a list without a current row gets the focus other
    // than by the mouse, so the next Down would land on the second row, or on the first when
    // the key happens to come before the focus. A list with no focused item keeps none, and
    // an arrow key then starts at the first item, whichever comes first.
    model_->Commit();
    const bool hadCurrent = currentIndex().isValid();
    QListView::focusInEvent(event);
    if (!hadCurrent && currentIndex().isValid())
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
}

QMimeData* TListView::MimeDataForItem(int index) const
{
    auto* mime = new QMimeData;
    if (!dragSourceFolder_ || index < 0 || index >= model_->Count())
        return mime;
    const std::string path = sonabel::core::JoinPath(dragSourceFolder_(), model_->Caption(index));
    // The path's exact bytes, percent-encoded: a name that is not UTF-8 still names its file.
    const QByteArray encoded
        = QByteArray(path.data(), static_cast<qsizetype>(path.size())).toPercentEncoding("/");
    mime->setData(QStringLiteral("text/uri-list"),
        QByteArrayLiteral("file://") + encoded + QByteArrayLiteral("\r\n"));
    return mime;
}
