#pragma once

#include <QAbstractTableModel>
#include <QLabel>
#include <QTableView>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "core/records_store.hpp"
#include "ui/prompter.hpp"
#include "ui/records/day_curve_view.hpp"
#include "ui/records/records_table_rules.hpp"

// The records card: today's bet records in a table, their statistics, delete and clear.
namespace zelmoro::ui {

// Today's rows as the table shows them; cell texts are made once per refresh.
class RecordsModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void set_rows(std::vector<RecordsRow> rows);
    const RecordsRow& row_at(int row) const { return rows_[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Colours {
        QVariant text;
        QVariant background;
    };
    std::vector<RecordsRow> rows_;
    std::vector<Colours> colours_;
};

class RecordsPanel final : public QWidget {
    Q_OBJECT

public:
    // Builds the toolbar, table and statistics into `body`'s layout; size changes of `card`
    // set the table's height.
    RecordsPanel(std::shared_ptr<core::RecordsStore> store, std::shared_ptr<Prompter> prompter,
                 QWidget* card, QWidget* parent = nullptr);

    void _refresh_records();
    void _delete_selected_record();
    void _clear_all_records();

    QTableView* table() const { return table_; }
    const RecordsModel& model() const { return *model_; }
    QLabel* stat_label(std::size_t index) const { return _record_stat_labels[index]; }
    DayCurveView* day_curve_view() const { return day_curve_; }
    int table_rows() const { return table_rows_; }

signals:
    // After every refresh; the window refreshes its profit figure.
    void records_refreshed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _refresh_record_stats();
    void _on_records_resize(int card_height);
    void set_table_rows(int rows);

    std::shared_ptr<core::RecordsStore> store_;
    std::shared_ptr<Prompter> prompter_;
    QWidget* card_;
    QTableView* table_ = nullptr;
    RecordsModel* model_ = nullptr;
    DayCurveView* day_curve_ = nullptr;
    std::array<QLabel*, RECORD_STAT_COUNT> _record_stat_labels{};
    int table_rows_ = 0;
};

}  // namespace zelmoro::ui
