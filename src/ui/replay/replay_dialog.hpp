#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/models.hpp"
#include "replay/replay_runner.hpp"
#include "replay/replay_store.hpp"
#include "ui/event_loop.hpp"
#include "ui/prompter.hpp"
#include "ui/replay/comparison_model.hpp"
#include "ui/replay/replay_job.hpp"
#include "ui/replay/replay_setup_rules.hpp"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTableWidget;

// "回测": the form's settings replayed over past days, several sets side by side. Replays,
// saved replays and exports all run on workers; the dialog only shows their answers.
namespace zelmoro::ui {

class DayEdit;
class ReplayChart;

struct ReplayDialogServices {
    std::shared_ptr<Prompter> prompter;
    std::shared_ptr<const core::Clock> clock;
    // Where replays read draws from and are saved to.
    replay::ReplayEnvironment environment;
};

class ReplayDialog final : public QDialog {
public:
    // The first settings set and the shared choices start as `form_settings` say.
    ReplayDialog(QWidget* master, core::AppSettings form_settings, ReplayDialogServices services);
    ~ReplayDialog() override;

    enum class CsvKind { COMPARISON, BETS };

    void _start();
    void _cancel();
    void _add_set();
    void _remove_selected_set();
    void _refresh_saved();
    void _open_saved(const std::string& id);
    void _delete_saved(const std::string& id);
    void _export_csv(CsvKind kind, const std::string& path);

    bool running() const { return job_ != nullptr; }
    // Days and sets as the fields hold them.
    void set_days(core::Day from, core::Day to);
    void set_rows(const std::vector<ReplaySetRow>& rows);
    std::vector<ReplaySetRow> rows() const;
    void set_strategy(const std::string& bet_strategy);

    QProgressBar* progress_bar() const { return progress_; }
    QLabel* progress_label() const { return progress_text_; }
    QLabel* result_label() const { return result_text_; }
    const ComparisonModel& comparison() const { return *comparison_; }
    QTableView* comparison_view() const { return comparison_view_; }
    ReplayChart* chart() const { return chart_; }
    QPlainTextEdit* report_view() const { return report_; }
    QTableWidget* saved_table() const { return saved_; }
    const SharedReplayResult& result() const { return result_; }
    // The saved replays as last listed, newest first.
    const std::vector<replay::ReplayMeta>& saved() const { return saved_list_; }
    // Views of the shown result are being made on a worker.
    bool presenting() const { return presenting_; }

private:
    void build_setup(QWidget* parent);
    void build_results(QWidget* parent);
    QWidget* build_saved(QWidget* parent);
    void fill_positions();
    void set_row(int row, const ReplaySetRow& values);
    ReplayChoices choices() const;
    // The fields as `form` has them.
    void show_form(const ReplayForm& form);
    void show_expert_span();
    void on_prepared(const core::Result<replay::ReplayPlan>& plan);
    void on_progress(const ReplayProgressView& view);
    void on_done(const core::Result<SharedReplayResult>& result);
    void finish_job(const std::optional<QString>& text);
    void show_result(SharedReplayResult result, const QString& text);
    // Draws the chart's next line, or when all are drawn lays out the report, then shades.
    void present_lines(int number, const QString& report);
    // Runs a further step of showing result `number` at the next turn of the event loop,
    // unless another result came meanwhile.
    void present_next(int number, std::function<void()> step);
    void show_saved(std::vector<replay::ReplayMeta> list);
    void shade_selected();
    void set_busy(bool busy);

    core::AppSettings form_settings_;
    ReplayDialogServices services_;
    std::shared_ptr<EventLoop> loop_;
    std::unique_ptr<ReplayJob> job_;
    std::optional<replay::ReplayRequest> pending_request_;
    SharedReplayResult result_;
    std::vector<replay::ReplayMeta> saved_list_;
    bool presenting_ = false;
    int present_number_ = 0;

    QComboBox* lottery_ = nullptr;
    QComboBox* position_ = nullptr;
    QButtonGroup* strategy_ = nullptr;
    QCheckBox* chat_assisted_ = nullptr;
    DayEdit* from_ = nullptr;
    DayEdit* to_ = nullptr;
    QTableWidget* sets_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::vector<QPushButton*> export_buttons_;
    QProgressBar* progress_ = nullptr;
    QLabel* progress_text_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* expert_span_ = nullptr;
    QLabel* result_text_ = nullptr;
    ComparisonModel* comparison_ = nullptr;
    QTableView* comparison_view_ = nullptr;
    ReplayChart* chart_ = nullptr;
    QPlainTextEdit* report_ = nullptr;
    QTableWidget* saved_ = nullptr;
};

}  // namespace zelmoro::ui
