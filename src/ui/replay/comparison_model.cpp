/*
 * Backs the comparison table of a replay: the set's label, then its guard columns, then its
 * figures. Sorting leaves the result untouched and only permutes order_; data() finds its set
 * through that permutation, so a row number must go through set_at before it indexes the result. A
 * new result puts the permutation back to the replay's order.
 */
#include "ui/replay/comparison_model.hpp"

#include <algorithm>
#include <iterator>
#include <numeric>

#include "replay/report_export.hpp"
#include "ui/look.hpp"

namespace zelmoro::ui {
namespace {

constexpr int GUARD_COUNT = static_cast<int>(std::size(replay::ALL_GUARD_COLUMNS));
constexpr int FIGURE_COUNT = static_cast<int>(std::size(replay::ALL_FIGURES));
// The set's name, its guards, then its figures.
constexpr int FIRST_FIGURE = 1 + GUARD_COUNT;

// Column 1 is the first guard, index 0; the caller has already ruled out the label and figure
// columns.
replay::GuardColumn guard_at(int column) { return replay::ALL_GUARD_COLUMNS[column - 1]; }
replay::Figure figure_at(int column) { return replay::ALL_FIGURES[column - FIRST_FIGURE]; }

}  // namespace

void ComparisonModel::set_result(SharedReplayResult result) {
    beginResetModel();
    result_ = std::move(result);
    reports_.clear();
    // These pointers aim into result_, which keeps the sets alive, so they must be rebuilt
    // whenever result_ is replaced.
    for (const auto& set : result_->sets) reports_.push_back(&set.report);
    order_.resize(reports_.size());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    endResetModel();
}

int ComparisonModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int ComparisonModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FIRST_FIGURE + FIGURE_COUNT;
}

QVariant ComparisonModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const std::size_t set = set_at(index.row());
    if (role == Qt::TextAlignmentRole) {
        return index.column() == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignCenter);
    }
    if (role != Qt::DisplayRole) return {};
    if (index.column() == 0) return qt_text(result_->sets[set].set.label);
    if (index.column() < FIRST_FIGURE) {
        return qt_text(
            replay::guard_column_text(result_->sets[set].set.settings, guard_at(index.column())));
    }
    return qt_text(replay::figure_text(*reports_[set], figure_at(index.column())));
}

QVariant ComparisonModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == 0) return QString("方案");
    if (section < FIRST_FIGURE) return qt_text(replay::guard_column_title(guard_at(section)));
    if (section >= FIRST_FIGURE + FIGURE_COUNT) return {};
    return qt_text(replay::figure_title(figure_at(section)));
}

void ComparisonModel::sort(int column, Qt::SortOrder order) {
    // Column -1 arrives when show_result clears the header's sort indicator; the rows then stay as
    // they are.
    if (column < 0 || column >= FIRST_FIGURE + FIGURE_COUNT) return;
    const bool descending = order == Qt::DescendingOrder;
    beginResetModel();
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    if (column == 0) {
        // The first column sorts by place in the replay, not by label text: three sets descending
        // give 2, 1, 0.
        if (descending) std::reverse(order_.begin(), order_.end());
    } else if (column < FIRST_FIGURE) {
        const auto guard = guard_at(column);
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            const double va = replay::guard_column_value(result_->sets[a].set.settings, guard);
            const double vb = replay::guard_column_value(result_->sets[b].set.settings, guard);
            // Equal values stay in the replay's order both ways, which reversing an ascending sort
            // would undo.
            return descending ? va > vb : va < vb;
        });
    } else {
        order_ = replay::order_by(reports_, figure_at(column), descending);
    }
    endResetModel();
}

}  // namespace zelmoro::ui
