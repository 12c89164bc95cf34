// The window's part of the protections and the watchdog: the guards on the settings card with
// the ladder's figures, the restart question of the cooling-off time, and the alarms.
#include <QLayout>
#include <QLineEdit>
#include <QSpinBox>

#include "ui/look.hpp"
#include "ui/main_window/alarm_notifier.hpp"
#include "ui/main_window/main_app.hpp"
#include "ui/settings/guard_fields.hpp"

namespace zelmoro::ui {

void MainApp::_build_guard_fields(QWidget* card_body) {
    guard_fields_ = new GuardFields(settings_, card_body);
    card_body->layout()->addWidget(guard_fields_);
    connect(martingale_text_, &QLineEdit::textChanged, this, [this] { _show_ladder_worst_case(); });
    connect(bet_code_count_, &QSpinBox::valueChanged, this, [this] { _show_ladder_worst_case(); });
    connect(guard_fields_, &GuardFields::stake_cap_changed, this,
            [this] { _show_ladder_worst_case(); });
    _show_ladder_worst_case();
}

void MainApp::_show_ladder_worst_case() {
    guard_fields_->show_worst_case(martingale_text_->text().toStdString(),
                                   bet_code_count_->value());
}

void MainApp::_show_deepest_step() {
    guard_fields_->show_deepest_step(betting::ladder_rule_of(engine_->settings()),
                                     services_.records->load_records(std::nullopt, false));
}

bool MainApp::_confirm_restart(const betting::RestartHold& hold) {
    return prompter_->ask_yes_no("冷静期", hold.question);
}

void MainApp::_watch_run() {
    watchdog_->session_seen(_platform_logged_in());
    for (const auto& event : watchdog_->check()) {
        alarm_notifier_->notify(event.text, event.raised);
        if (run_log_) run_log_->write(core::RunEvent::WATCHDOG, event.text);
        // The all-clear stays on the line until the engine's next message.
        if (!event.raised) status_line_->set_text(event.text);
    }
    status_line_->set_alarm(watchdog_->alarm_text());
}

void MainApp::_note_tick_finished() {
    watchdog_->tick_finished();
    if (engine_->state().mode == core::BetMode::REAL) {
        services_.records->read_records(
            std::nullopt,
            [&](const std::vector<core::BetRecord>& today) { watchdog_->records_seen(today); });
    }
}

void MainApp::_note_session_lost() {
    watchdog_->session_seen(false);
    _watch_run();
}

}  // namespace zelmoro::ui
