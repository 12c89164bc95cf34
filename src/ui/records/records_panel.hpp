#pragma once

#include <QAbstractTableModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "core/records_store.hpp"
#include "ui/day_edit.hpp"
#include "ui/prompter.hpp"
#include "ui/records/day_curve_view.hpp"
#include "ui/records/records_table_rules.hpp"

// The records card: one day's bet records in a table (today's unless a past day is picked),
// the statistics of its simulated and of its real bets, delete and clear (today only).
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
    // The toolbar, the table (which fills the height it is given, and fits its columns to its
    // width) and the statistics bar.
    RecordsPanel(std::shared_ptr<core::RecordsStore> store, std::shared_ptr<Prompter> prompter,
                 QWidget* parent = nullptr);

    // Reads the shown day's file once (and today's, when a past day is shown) and shows its
    // records and statistics.
    void _refresh_records();
    void _delete_selected_record();
    void _clear_all_records();
    // Shows that day's records; a past day is read-only, today follows the clock again.
    void show_day(core::Day day);

    QTableView* table() const { return table_; }
    const RecordsModel& model() const { return *model_; }
    // The statistics cell `index` of the row of simulated or of real bets.
    QLabel* stat_label(core::BetMode mode, std::size_t index) const;
    DayEdit* day_picker() const { return day_picker_; }
    // The day the table shows.
    core::Day shown_day() const;
    DayCurveView* day_curve_view() const { return day_curve_; }
    // Today's records as the last refresh read them, whichever day the table shows.
    const std::vector<core::BetRecord>& todays_records() const { return todays_records_; }

signals:
    // After every refresh; the window refreshes its profit figure from `todays_records()`.
    void records_refreshed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _refresh_record_stats(const std::vector<core::BetRecord>& records);
    bool showing_today() const { return !past_day_; }
    void _fit_columns();

    std::shared_ptr<core::RecordsStore> store_;
    std::shared_ptr<Prompter> prompter_;
    QTableView* table_ = nullptr;
    RecordsModel* model_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    DayEdit* day_picker_ = nullptr;
    QLabel* read_only_hint_ = nullptr;
    // Absent while today is shown, so the table moves on to the next day at midnight.
    std::optional<core::Day> past_day_;
    std::array<std::array<QLabel*, RECORD_STAT_COUNT>, RECORD_STAT_ROWS.size()>
        _record_stat_labels{};
    DayCurveView* day_curve_ = nullptr;
    RecordsColumnWidths minimum_widths_{};
    std::vector<core::BetRecord> todays_records_;
};

}  // namespace zelmoro::ui
