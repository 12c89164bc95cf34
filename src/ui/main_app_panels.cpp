// Where the strategy panel, records panel, ball row, status line and history window meet the
// controller. The panels' own files replace these first, plain versions.
#include <QHBoxLayout>
#include <QLabel>

#include "ui/look.hpp"
#include "ui/main_app.hpp"
#include "ui/status_line.hpp"

namespace zelmoro::ui {

void MainApp::_build_strategy_panel(QWidget* slot) { new QHBoxLayout(slot); }

void MainApp::_build_records_panel(QWidget* card_body) { new QHBoxLayout(card_body); }

void MainApp::_build_ball_row(QWidget* frame) {
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 4, 0, 4);
}

void MainApp::_read_strategy_fields(SettingsForm& form) const {
    form.bet_position = settings_.bet_position;
    form.bet_strategy = settings_.bet_strategy;
    form.expert_plan = settings_.expert_plan;
    form.ai_plan_code_count = std::to_string(settings_.ai_plan_code_count);
    form.ai_plan_periods = std::to_string(settings_.ai_plan_periods);
}

void MainApp::_refresh_records() { _refresh_pl(); }

void MainApp::_set_auto_status(const std::optional<std::string>& engine_message) {
    auto_status_->setText(qt_text(_resolve_auto_status(engine_message, "")));
}

void MainApp::_render_balls() {}

void MainApp::_open_history() {}

void MainApp::_show_strategy_hints(bool) {}

void MainApp::_update_plan_stat_labels(const std::map<std::string, std::optional<int>>&) {}

void MainApp::_on_lottery_switched() {}

void MainApp::_close_panels() {}

}  // namespace zelmoro::ui
