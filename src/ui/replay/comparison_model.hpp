#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "replay/replay_report.hpp"
#include "ui/replay/replay_job.hpp"

// The replay's settings sets side by side, a row each with every figure; sorting by a column
// orders the sets by that figure.
namespace zelmoro::ui {

class ComparisonModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Rows in the replay's own order until sorted.
    void set_result(SharedReplayResult result);
    // The set a row shows, as an index into the replay's sets.
    std::size_t set_at(int row) const { return order_[static_cast<std::size_t>(row)]; }
    const std::vector<std::size_t>& order() const { return order_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    SharedReplayResult result_;
    // Into result_, in the replay's order: a report's curve is far too long to copy here.
    std::vector<const replay::ReplayReport*> reports_;
    std::vector<std::size_t> order_;
};

}  // namespace zelmoro::ui
