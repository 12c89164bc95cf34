/*
 * Shows a replay's settings sets as table rows without copying their reports. set_result stores
 * the shared result, collects pointers to its reports and starts in the replay's order. Sorting
 * rearranges order_ alone, and data() goes through it from a row to its set.
 */
#include "ui/replay/comparison_model.hpp"

#include <algorithm>
#include <iterator>
#include <numeric>

#include "ui/look.hpp"

namespace zelmoro::ui {
namespace {

// Column 0 is the set's label, so column c shows ALL_FIGURES[c - 1].
constexpr int FIGURE_COUNT = static_cast<int>(std::size(replay::ALL_FIGURES));

}  // namespace

// The result must not be null. Holding it in result_ keeps the report pointers valid, so they are
// collected anew whenever it is replaced. An earlier sort order is dropped.
void ComparisonModel::set_result(SharedReplayResult result) {
    beginResetModel();
    result_ = std::move(result);
    reports_.clear();
    for (const auto& set : result_->sets) reports_.push_back(&set.report);
    order_.resize(reports_.size());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    endResetModel();
}

int ComparisonModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int ComparisonModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1 + FIGURE_COUNT;
}

QVariant ComparisonModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // result_->sets and reports_ are both in replay order, so they take this set number, never the
    // row.
    const std::size_t set = set_at(index.row());
    if (role == Qt::TextAlignmentRole) {
        return index.column() == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignCenter);
    }
    if (role != Qt::DisplayRole) return {};
    if (index.column() == 0) return qt_text(result_->sets[set].set.label);
    const auto figure = replay::ALL_FIGURES[index.column() - 1];
    return qt_text(replay::figure_text(*reports_[set], figure));
}

QVariant ComparisonModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == 0) return QString("方案");
    if (section > FIGURE_COUNT) return {};
    return qt_text(replay::figure_title(replay::ALL_FIGURES[section - 1]));
}

// The label column sorts by replay order, not by text: three sets give 0, 1, 2 or, descending, 2,
// 1, 0. Qt passes column -1 for no sorting, which leaves the present order.
void ComparisonModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column > FIGURE_COUNT) return;
    const bool descending = order == Qt::DescendingOrder;
    beginResetModel();
    if (column == 0) {
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        if (descending) std::reverse(order_.begin(), order_.end());
    } else {
        order_ = replay::order_by(reports_, replay::ALL_FIGURES[column - 1], descending);
    }
    endResetModel();
}

}  // namespace zelmoro::ui
