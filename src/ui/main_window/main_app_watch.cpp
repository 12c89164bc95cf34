// The window's part of the protections and the watchdog: the guards on the settings card with
// the ladder's figures, the restart question of the cooling-off time, the alarms, and the
// notices card with what the phone hears of the run.
#include <QLayout>
#include <QLineEdit>
#include <QSpinBox>

#include "ui/look.hpp"
#include "ui/main_window/main_app.hpp"
#include "ui/notify/notice_card.hpp"
#include "ui/records/records_panel.hpp"
#include "ui/settings/guard_fields.hpp"

namespace zelmoro::ui {

void MainApp::_build_guard_fields(QWidget* card_body) {
    guard_fields_ = new GuardFields(settings_, card_body);
    card_body->layout()->addWidget(guard_fields_);
    connect(martingale_text_, &QLineEdit::textChanged, this, [this] { _show_ladder_worst_case(); });
    connect(bet_code_count_, &QSpinBox::valueChanged, this, [this] { _show_ladder_worst_case(); });
    connect(guard_fields_, &GuardFields::ladder_limits_changed, this,
            [this] { _show_ladder_worst_case(); });
    _show_ladder_worst_case();
}

void MainApp::_show_ladder_worst_case() {
    guard_fields_->show_worst_case(martingale_text_->text().toStdString(),
                                   bet_code_count_->value());
}

void MainApp::_show_deepest_step() {
    // Today's records as the table read them at its last refresh: no second read of the file.
    guard_fields_->show_deepest_step(betting::ladder_rule_of(engine_->settings()),
                                     records_panel_->todays_records());
}

bool MainApp::_confirm_restart(const betting::RestartHold& hold) {
    return prompter_->ask_yes_no("冷静期", hold.question);
}

void MainApp::_stop_for_lost_session() {
    run_->stop_for_lost_session("已手动停止");
    notices_->run_stopped(engine_->state().mode,
                          {betting::StopKind::SESSION_LOST, "平台会话已断开，自动投注已停止"});
    _show_stopped();
}

void MainApp::_build_notice_card(QWidget* column) {
    notice_card_ = new NoticeCard(settings_, loop_, services_.clock, column);
    column->layout()->addWidget(notice_card_);
}

notify::SummaryFigures MainApp::_summary_figures() const {
    notify::SummaryFigures figures;
    // The records table holds today's records already: no read of the disk on the GUI thread.
    figures.records = records_panel_->todays_records();
    figures.ladder = betting::ladder_rule_of(settings_);
    figures.balance = _platform_logged_in()
                          ? platform_->balance()
                          : std::optional(settings_.simulate_balance +
                                          core::profit_loss_of(figures.records, false, true));
    return figures;
}

}  // namespace zelmoro::ui
