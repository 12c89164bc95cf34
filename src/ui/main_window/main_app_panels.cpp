// The main window's strategy panel, records card, ball row, status line, history window and
// replay dialog.
#include <QVBoxLayout>

#include "core/app_paths.hpp"
#include "core/catalogue.hpp"
#include "ui/balls.hpp"
#include "ui/history/history_dialog.hpp"
#include "ui/look.hpp"
#include "ui/main_window/main_app.hpp"
#include "ui/records/records_panel.hpp"
#include "ui/replay/replay_dialog.hpp"
#include "ui/strategy/status_line.hpp"
#include "ui/strategy/strategy_panel.hpp"

namespace zelmoro::ui {

// Needs `auto_status_` set before the call, because the lambda copies the pointer as it is now and
// would not see a label assigned later. The status line is made before the panel because the
// panel's signal handler below writes to it.
void MainApp::_build_strategy_panel(QWidget* slot) {
    // The control bar's label exists by now; the line that fills it is fed by this panel.
    status_line_ = std::make_unique<StatusLine>(
        *loop_, [label = auto_status_](const std::string& text, bool alarm) {
            label->setText(qt_text(text));
            set_label_colour(label, alarm ? RED : ORANGE);
        });
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback reads the form afresh at each call. While the form does not yield complete
    // settings, the panel gets `settings_` instead, so it has values to work with even in the
    // middle of an edit.
    strategy_panel_ = new StrategyPanel(
        settings_, loop_, [this] { return _collect_settings_silent().value_or(settings_); }, slot);
    layout->addWidget(strategy_panel_);
    // Before the first draw there is nothing to restate, so the line keeps its text. After it,
    // choosing "ai" puts up the idle text, and any other choice rebuilds the line from the
    // engine's state without a tick message.
    connect(strategy_panel_, &StrategyPanel::bet_strategy_changed, this, [this] {
        if (!run_->current_draw()) return;
        if (strategy_panel_->bet_strategy() == "ai") {
            status_line_->set_text(AUTO_STATUS_IDLE);
        } else {
            _set_auto_status(std::nullopt);
        }
    });
}

void MainApp::_build_records_panel(QWidget* card_body) {
    auto* layout = new QVBoxLayout(card_body);
    layout->setContentsMargins(0, 0, 0, 0);
    records_panel_ = new RecordsPanel(services_.records, prompter_, card_body);
    layout->addWidget(records_panel_);
    // The header follows the panel's own signal, so a refresh that the panel makes by itself
    // updates the figures too, not just one that comes through `_refresh_records`.
    connect(records_panel_, &RecordsPanel::records_refreshed, this, [this] { _show_header(); });
}

void MainApp::_build_ball_row(QWidget* frame) {
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    ball_row_ = new BallRow(frame);
    layout->addWidget(ball_row_);
}

// Fills in the strategy fields alone; whatever else the caller has put in `form` stays as it was.
void MainApp::_read_strategy_fields(SettingsForm& form) const {
    form.bet_position = strategy_panel_->bet_position();
    form.bet_strategy = strategy_panel_->bet_strategy();
    form.expert_plan = strategy_panel_->expert_plan();
    form.ai_plan_code_count = strategy_panel_->ai_plan_code_count_text();
    form.ai_plan_periods = strategy_panel_->ai_plan_periods_text();
}

void MainApp::_refresh_records() {
    records_panel_->_refresh_records();
    _show_deepest_step();
}

void MainApp::_set_auto_status(const std::optional<std::string>& engine_message) {
    // A stopped run's line keeps saying so; the last tick's texts no longer hold.
    if (!run_->running()) {
        // `engine_message` is ignored here: the text comes from the engine's own last message.
        status_line_->set_text(_stopped_auto_status(engine_->message()));
        return;
    }
    const auto state = engine_->state();
    status_line_->set_guard_notice(state.guards.stake_cap_notice);
    status_line_->_set_auto_status(
        engine_message,
        _strategy_operational_hint(strategy_panel_->bet_strategy(), state.expert.status_message,
                                   state.ai_plan.status_message));
}

void MainApp::_render_balls() {
    ball_row_->_render_balls(run_->ball_numbers(), settings_.lot_code);
}

void MainApp::_open_history() {
    // The QPointer turns null once the dialog is destroyed, so a further request raises the
    // existing window, and a new one is built only after the old one is gone.
    if (_history_dialog) {
        _history_dialog->raise();
        _history_dialog->activateWindow();
        return;
    }
    // The window's own boxes open over the main window; the dialog's open over the dialog.
    _history_dialog = new HistoryDialog(this, settings_.lot_code, settings_.request_timeout,
                                        core::get_lottery(settings_.lot_code).name,
                                        services_.prompter, services_.clock);
    _history_dialog->show();
    // It opens on today's draws, not on an empty table waiting for "查询".
    _history_dialog->_load();
}

void MainApp::_open_replay() {
    if (_replay_dialog) {
        _replay_dialog->raise();
        _replay_dialog->activateWindow();
        return;
    }
    // The form is read at this moment; an incomplete form falls back to `settings_`.
    _replay_dialog = new ReplayDialog(
        this, _collect_settings_silent().value_or(settings_),
        {prompter_, services_.clock,
         replay::ReplayEnvironment::live(core::get_data_dir(), settings_.request_timeout)});
    _replay_dialog->show();
}

void MainApp::_show_strategy_hints(bool snapshot_came) {
    if (strategy_panel_->bet_strategy() == "ai") {
        strategy_panel_->show_ai_plan_hint();
    } else if (snapshot_came || engine_->state().expert.snapshot) {
        strategy_panel_->show_expert_hint();
    }
}

void MainApp::_update_plan_stat_labels(const std::map<std::string, std::optional<int>>& stats) {
    strategy_panel_->_update_plan_stat_labels(stats);
}

// `settings_.lot_code` must already hold the new lottery, since both the panel and an open history
// window take it from there.
void MainApp::_on_lottery_switched() {
    strategy_panel_->set_lottery(settings_.lot_code);
    if (_history_dialog) {
        _history_dialog->update_lottery(settings_.lot_code,
                                        core::get_lottery(settings_.lot_code).name);
    }
}

void MainApp::_close_panels() {
    if (_history_dialog) _history_dialog->close();
    if (_replay_dialog) _replay_dialog->close();
}

}  // namespace zelmoro::ui
