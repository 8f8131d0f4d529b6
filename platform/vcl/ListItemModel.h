#pragma once

#include <QAbstractListModel>
#include <QFont>

#include <array>
#include <string>
#include <vector>

// The items of a list view: one caption per row, kept as the exact bytes of a file name and
// decoded only when a row is drawn. Every row reports the same size, wide enough for the
// longest caption, because the view takes all item sizes from one row.
//
// Rows can be appended faster than a view can follow: Append() only stores the caption, and
// the view hears of new rows in one batch at the next Commit(), which runs from the event loop
// or before anything that needs the view to know them.
class ListItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ListItemModel(QObject* parent = nullptr);

    void Clear();
    int Append();
    void Commit();
    // Puts names into rows kept in core::NameLess order, each where it goes; `names` are in that
    // order too. The selection and the current row stay on their items, and the view hears of
    // it in one batch: new rows, then one change of layout.
    void InsertSorted(const std::vector<std::string>& names);
    [[nodiscard]] int Count() const { return static_cast<int>(captions_.size()); }
    [[nodiscard]] const std::string& Caption(int row) const
    {
        return captions_.at(static_cast<std::size_t>(row));
    }
    void SetCaption(int row, std::string caption);
    void SetFont(const QFont& font);
    [[nodiscard]] int ItemWidth() const { return itemWidth_; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void ScheduleCommit();
    // Measures the font the first time a size is asked for, not when it is set: a view gets
    // its font several times while its form is built, and an empty list needs no measure.
    void EnsureMetrics() const;
    // Needs the metrics known.
    [[nodiscard]] int TextWidth(const std::string& caption) const;
    // The widest caption text from `firstRow` on, 0 when there is none.
    [[nodiscard]] int WidestFrom(int firstRow) const;

    std::vector<std::string> captions_;
    int shownRows_ = 0;
    int widestText_ = 0;
    int itemWidth_ = 0;
    bool commitScheduled_ = false;
    bool captionsChanged_ = false;
    QFont font_;
    mutable bool metricsKnown_ = false;
    mutable int itemHeight_ = 0;
    // Advances of the printable ASCII letters, from the space on.
    static constexpr unsigned char kFirstPrintable = 0x20;
    static constexpr unsigned char kLastPrintable = 0x7e;
    mutable std::array<int, kLastPrintable - kFirstPrintable + 1> printableAdvance_ {};
};
