#include "platform/vcl/ListItemModel.h"

#include "platform/vcl/DisplayName.h"

#include "core/NameOrder.h"

#include <QFontMetrics>
#include <QSize>

#include <algorithm>

namespace {

// Room the item delegate takes around the text (focus frame margins on both sides).
constexpr int kItemPadding = 10;

} // namespace

ListItemModel::ListItemModel(QObject* parent)
    : QAbstractListModel(parent)
{
    SetFont(QFont());
}

void ListItemModel::Clear()
{
    beginResetModel();
    captions_.clear();
    shownRows_ = 0;
    widestText_ = 0;
    itemWidth_ = kItemPadding;
    endResetModel();
}

int ListItemModel::Append()
{
    captions_.emplace_back();
    ScheduleCommit();
    return Count() - 1;
}

void ListItemModel::InsertSorted(const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    Commit();
    const int before = Count();
    const int added = static_cast<int>(names.size());
    beginInsertRows({}, before, before + added - 1);
    captions_.insert(captions_.end(), names.begin(), names.end());
    shownRows_ = Count();
    endInsertRows();

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> rowOf(captions_.size());
    std::vector<std::string> merged;
    merged.reserve(captions_.size());
    const sonabel::core::NameLess less;
    int old = 0;
    int fresh = before;
    while (old < before || fresh < shownRows_) {
        const bool takeFresh = old == before
            || (fresh < shownRows_
                && less(captions_[static_cast<std::size_t>(fresh)],
                    captions_[static_cast<std::size_t>(old)]));
        const int from = takeFresh ? fresh++ : old++;
        rowOf[static_cast<std::size_t>(from)] = static_cast<int>(merged.size());
        merged.push_back(std::move(captions_[static_cast<std::size_t>(from)]));
    }
    captions_.swap(merged);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from)
        to.append(
            index.isValid() ? this->index(rowOf[static_cast<std::size_t>(index.row())]) : index);
    changePersistentIndexList(from, to);
    EnsureMetrics();
    for (const std::string& name : names)
        widestText_ = std::max(widestText_, TextWidth(name));
    itemWidth_ = widestText_ + kItemPadding;
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ListItemModel::SetCaption(int row, std::string caption)
{
    captions_.at(static_cast<std::size_t>(row)) = std::move(caption);
    if (row < shownRows_) {
        captionsChanged_ = true;
        ScheduleCommit();
    }
}

void ListItemModel::ScheduleCommit()
{
    if (commitScheduled_)
        return;
    commitScheduled_ = true;
    QMetaObject::invokeMethod(this, &ListItemModel::Commit, Qt::QueuedConnection);
}

void ListItemModel::Commit()
{
    commitScheduled_ = false;
    const int widest = std::max(widestText_, WidestFrom(captionsChanged_ ? 0 : shownRows_));
    if (captionsChanged_) {
        captionsChanged_ = false;
        if (shownRows_ > 0)
            Q_EMIT dataChanged(index(0), index(shownRows_ - 1));
    }
    if (Count() > shownRows_) {
        beginInsertRows({}, shownRows_, Count() - 1);
        shownRows_ = Count();
        endInsertRows();
    }
    // Every row reports the item size, so a wider item moves every row: a layout change, which
    // views must hear announced before the size changes and confirmed after.
    if (widest != widestText_) {
        Q_EMIT layoutAboutToBeChanged();
        widestText_ = widest;
        itemWidth_ = widestText_ + kItemPadding;
        Q_EMIT layoutChanged();
    }
}

void ListItemModel::SetFont(const QFont& font)
{
    Q_EMIT layoutAboutToBeChanged();
    font_ = font;
    metricsKnown_ = false;
    widestText_ = WidestFrom(0);
    itemWidth_ = widestText_ + kItemPadding;
    Q_EMIT layoutChanged();
}

void ListItemModel::EnsureMetrics() const
{
    if (metricsKnown_)
        return;
    const QFontMetrics metrics(font_);
    for (std::size_t i = 0; i < printableAdvance_.size(); ++i)
        printableAdvance_[i]
            = metrics.horizontalAdvance(QChar(static_cast<char16_t>(kFirstPrintable + i)));
    itemHeight_ = metrics.height() + 2;
    metricsKnown_ = true;
}

// Summing cached advances is exact for the fixed-pitch faces the list is drawn in and close
// for others; names with other letters, control characters among them (which no face has, so
// asking for each would load every fallback face), are measured properly. Either way a safety
// margin is added, since a name cut short is worse than a column a little too wide.
int ListItemModel::TextWidth(const std::string& caption) const
{
    int width = 0;
    for (const char c : caption) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < kFirstPrintable || byte > kLastPrintable)
            return QFontMetrics(font_).horizontalAdvance(DisplayName(caption));
        width += printableAdvance_[byte - kFirstPrintable];
    }
    return width;
}

int ListItemModel::WidestFrom(int firstRow) const
{
    int widest = 0;
    // Once per pass, not once per name: a pass may cover a hundred thousand names.
    if (firstRow < Count())
        EnsureMetrics();
    for (int row = firstRow; row < Count(); ++row)
        widest = std::max(widest, TextWidth(captions_[static_cast<std::size_t>(row)]));
    return widest;
}

int ListItemModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : shownRows_;
}

QVariant ListItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= shownRows_)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return DisplayName(captions_[static_cast<std::size_t>(index.row())]);
    case Qt::SizeHintRole:
        EnsureMetrics();
        return QSize(itemWidth_, itemHeight_);
    default:
        return {};
    }
}

Qt::ItemFlags ListItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
