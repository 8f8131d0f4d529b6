#pragma once

#include "core/ScrollRule.h"
#include "platform/vcl/TControl.h"

#include <QListView>

#include <QPoint>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class ListItemModel;
class QMimeData;
class TListView;

// One item of a list view, named by its index. It is a handle, not a copy: it reads and
// changes the view's item.
class TListItem {
public:
    TListItem(TListView* view, int index)
        : view_(view)
        , index_(index)
    { }

    [[nodiscard]] int Index() const { return index_; }
    [[nodiscard]] std::string Caption() const;
    void setCaption(std::string caption);
    [[nodiscard]] bool Selected() const;
    void setSelected(bool selected);
    [[nodiscard]] bool Focused() const;
    void setFocused(bool focused);
    // The item's top-left corner relative to the visible area (x negative when scrolled
    // out to the left).
    [[nodiscard]] QPoint Position() const;

private:
    TListView* view_;
    int index_;
};

class TListItems {
public:
    explicit TListItems(TListView* view)
        : view_(view)
    { }

    void Clear();
    TListItem Add();
    // Adds names to items kept in core::NameLess order, each where it goes (ListItemModel).
    void InsertSorted(const std::vector<std::string>& names);
    [[nodiscard]] TListItem Item(int index) const;
    [[nodiscard]] int Count() const;

private:
    TListView* view_;
};

// A list of names in columns: items run down a column and on into the next, the list scrolls
// sideways by the pixel, one item at most is selected, and the selection shows only while the
// list has the focus. Built on a model, so a hundred thousand names cost one string each.
class TListView : public QListView, public TControl, public sonabel::core::HorizontalScroller {
    Q_OBJECT
public:
    VCL_CONTROL
    enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

    explicit TListView(QWidget* parent = nullptr);

    [[nodiscard]] TListItems* Items() { return &items_; }
    [[nodiscard]] int SelCount() const;
    // The selected item of lowest index, if any.
    [[nodiscard]] std::optional<TListItem> Selected() const;
    [[nodiscard]] int Width() const { return width(); }
    void Scroll(int dx, int dy);

    void setViewStyle(TViewStyle style);
    [[nodiscard]] TViewStyle ViewStyle() const { return viewStyle_; }
    void setReadOnly(bool readOnly);
    [[nodiscard]] bool ReadOnly() const { return readOnly_; }
    void setHideSelection(bool hide);
    [[nodiscard]] bool HideSelection() const { return hideSelection_; }
    void setMultiSelect(bool multi);
    [[nodiscard]] bool MultiSelect() const { return multiSelect_; }
    void setShowColumnHeaders(bool show) { showColumnHeaders_ = show; }
    [[nodiscard]] bool ShowColumnHeaders() const { return showColumnHeaders_; }
    void setHotTrack(bool hotTrack)
    {
        setMouseTracking(hotTrack);
        hotTrack_ = hotTrack;
    }
    [[nodiscard]] bool HotTrack() const { return hotTrack_; }

    // The scroll rule's view of the list.
    [[nodiscard]] int ItemX(int index) const override;
    void ScrollBy(int dx, int dy) override;

    [[nodiscard]] ListItemModel& Model() const { return *model_; }

    // Where the items' files are, so an item dragged out of the list can be offered to other
    // programs as a copy of its file. Without it the list offers nothing to drag.
    void setDragSourceFolder(std::function<std::string()> folder)
    {
        dragSourceFolder_ = std::move(folder);
    }
    // What a drag of an item offers: a text/uri-list naming the file by its exact bytes.
    [[nodiscard]] QMimeData* MimeDataForItem(int index) const;

    // Fires after a key has moved the selection to another item (arrows, Home, End, Page Up and
    // Page Down, a typed first letter), once for each key, auto-repeated ones included.
    TNotifyEvent OnKeySelect;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void ApplyColor(const QColor& color) override;
    [[nodiscard]] QPalette::ColorRole TextRole() const override { return QPalette::Text; }

private:
    friend class TListItem;
    friend class TListItems;
    void ApplySelectionPalette();

    ListItemModel* model_;
    TListItems items_;
    TViewStyle viewStyle_ = vsIcon;
    bool readOnly_ = false;
    bool hideSelection_ = true;
    bool multiSelect_ = false;
    bool showColumnHeaders_ = true;
    bool hotTrack_ = false;
    bool pressedInside_ = false;
    // A press on an item waits to see whether it becomes a drag before it selects anything,
    // so dragging a sound out changes nothing in the window.
    std::optional<QPoint> pendingPress_;
    std::function<std::string()> dragSourceFolder_;
};
