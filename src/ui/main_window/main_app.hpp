#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "betting/auto_bet_engine.hpp"
#include "core/clock.hpp"
#include "core/models.hpp"
#include "core/records_store.hpp"
#include "core/run_log.hpp"
#include "feeds/expert_feed.hpp"
#include "member/member_client.hpp"
#include "notify/notice_center.hpp"
#include "platform/platform_surface.hpp"
#include "ui/account/account_flow.hpp"
#include "ui/event_loop.hpp"
#include "ui/main_window/real_start_gate.hpp"
#include "ui/main_window/run_control.hpp"
#include "ui/notifier.hpp"
#include "ui/prompter.hpp"
#include "ui/settings/settings_form.hpp"
#include "ui/strategy/status_line.hpp"

namespace zelmoro::ui {

class NoticeCard;
class AdvertSlots;
class GuardFields;
class BallRow;
class HistoryDialog;
class ReplayDialog;
class RecordsPanel;
class StrategyPanel;

// Builds the platform client for an address, a timeout and a proxy (absent: none). Without a
// factory (or a nullptr from it) the window has no platform and stays logged out.
using PlatformFactory = std::function<std::shared_ptr<platform::PlatformSurface>(
    const std::string& base_url, double timeout, const std::optional<std::string>& proxy)>;

// What the window is built with; tests put their own clock, store, boxes and client here.
struct MainAppServices {
    std::shared_ptr<const core::Clock> clock;
    std::shared_ptr<core::RecordsStore> records;
    PlatformFactory make_platform;
    std::shared_ptr<Prompter> prompter;     // message boxes over the window when absent
    std::shared_ptr<core::RunLog> run_log;  // opened in the data folder's logs when absent
    std::shared_ptr<Notifier> notifier;     // the system tray when absent
};

// The main window: it shows the run that its `RunControl` drives (poll loop, countdown, engine
// ticks, start and stop) and the platform account that its `AccountFlow` keeps, and runs the
// settings form and the orderly end.
class MainApp final : public QWidget, private RunView, private AccountView {
    Q_OBJECT

public:
    MainApp(std::optional<core::AppSettings> settings, std::optional<member::MemberInfo> member,
            MainAppServices services, QWidget* parent = nullptr);
    ~MainApp() override;

    // Set when the window ended by a member sign-out (the start gate runs again).
    bool member_signed_out() const { return member_signed_out_; }

    const core::AppSettings& settings() const { return settings_; }
    betting::AutoBetEngine& engine() { return *engine_; }
    bool auto_running() const { return run_->running(); }
    int poll_generation() const { return run_->poll_generation(); }
    bool draw_fetch_inflight() const { return run_->draw_fetch_inflight(); }
    const std::optional<core::CurrentDraw>& current_draw() const { return run_->current_draw(); }
    AdvertSlots& adverts() { return *adverts_; }

    // Controller operations, public so that tests and the other panels drive them.
    void _start_auto();
    void _stop_auto();
    void _on_lottery_changed();
    void _member_logout();
    void _on_close();
    void _request_immediate_poll();
    void _on_draw_polled(std::optional<core::CurrentDraw> draw, const std::string& lot_code,
                         int generation);
    // False when the form is incomplete or the file could not be written (each said in a box).
    bool _save_settings();
    void _do_login();
    void _confirm_browser_login();
    void _do_logout();
    // The header's account, balance and today's result, and the login panel's balance.
    void _show_header();
    void _open_history();
    // Opens the run log's folder in the system's file manager.
    void _open_logs();
    // "回测": past days replayed with the form's settings.
    void _open_replay();
    // "刷新余额"; what the keep-alive timer runs; and the recovery a refused session asks for.
    void _refresh_balance();
    void _session_keepalive_tick();
    void _schedule_session_recovery();

signals:
    // The window is closing; the start gate runs again after a member sign-out.
    void ended(bool member_signed_out);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Construction.
    void _build_style();
    void _apply_window_icon();
    void _apply_startup_geometry();
    void _build_header(QWidget* parent);
    void _build_login_panel(QWidget* parent);
    void _build_control_bar(QWidget* parent);
    void _build_draw_panel(QWidget* parent);
    void _build_settings_panel(QWidget* parent);
    void _build_disclaimer_panel(QWidget* parent);
    void _build_status_bar(QWidget* parent);
    void _sync_guide_box();
    std::string _window_title() const;
    void _fetch_remote_config_async();
    void _apply_remote_config(const member::RemoteAppConfig& config);

    // What the run shows (RunView).
    void show_draw_failed() override;
    void show_draw(const core::CurrentDraw& draw, bool numbers_changed) override;
    void show_countdown(const std::string& text) override;
    void show_tick(const TickResult& result) override;
    // Says once when bets stop being recorded and once when recording resumes, and shows each
    // real bet that stands without a record.
    void show_unrecorded_bets(const std::vector<std::string>& bets) override;
    void show_run_stopped(const RunStop& stop) override;
    void show_watch_events(const std::vector<betting::WatchEvent>& events,
                           const std::string& standing) override;
    // The control bar and the header after a run ended, however it ended.
    void _show_stopped();
    void _end_run();

    // Settings form and platform account.
    SettingsForm _read_form() const;
    std::optional<core::AppSettings> _collect_settings();
    std::optional<core::AppSettings> _collect_settings_silent() const;
    void _persist_platform_password();
    void _on_proxy_changed();
    AccountForm _account_form() const;
    bool _platform_logged_in() const;
    // "simulate", "real", or empty while neither mode is chosen.
    std::string _mode_choice() const;
    std::string _form_account() const;
    std::string _form_password() const;
    // The form holds values that the settings file does not.
    bool _form_unsaved() const;
    // Writes the settings file; false, after an error box, when it could not be written.
    bool _store_settings(const core::AppSettings& record);
    // Asks before closing or signing out over unsaved edits; false when the window stays open.
    bool _settle_unsaved_edits();

    // What the account shows (AccountView).
    void show_login_status(const std::string& text, const char* colour) override;
    void show_login_buttons(const LoginButtons& buttons) override;
    void clear_panel_balance() override;
    void show_account_figures() override;
    void show_sign_in_failed(const std::string& message) override;
    void sync_platform() override;
    void keep_signed_in_account(const std::string& user, const std::string& password) override;
    void session_lost() override;
    void refill_account(const std::string& user, const std::string& password) override;

    // The panels built in their own files plug in here (main_app_panels.cpp).
    void _build_strategy_panel(QWidget* slot);
    void _build_records_panel(QWidget* card_body);
    void _build_ball_row(QWidget* frame);
    void _read_strategy_fields(SettingsForm& form) const;
    void _refresh_records();
    void _set_auto_status(const std::optional<std::string>& engine_message);
    void _render_balls();
    void _show_strategy_hints(bool snapshot_came);
    void _update_plan_stat_labels(const std::map<std::string, std::optional<int>>& stats);
    void _on_lottery_switched();
    void _close_panels();

    // Protections and the watchdog (main_app_watch.cpp).
    void _build_guard_fields(QWidget* card_body);
    void _show_ladder_worst_case();
    void _show_deepest_step();
    // Asks whether to start within a guard's cooling-off time.
    bool _confirm_restart(const betting::RestartHold& hold);
    // The session was found gone while a run lasted: the alarm comes before the run stops.
    void _stop_for_lost_session();
    // The "通知" card and what the phone hears of the run (main_app_watch.cpp).
    void _build_notice_card(QWidget* column);
    notify::SummaryFigures _summary_figures() const;

    // Runs `job` on a new detached worker; `done` gets its result on the GUI thread, unless
    // the window is gone by then.
    // Calls `handler` on each event of `type` at `watched`, until the window goes.
    void _watch(QObject* watched, QEvent::Type type, std::function<void()> handler);

    template <class Result>
    void _run_worker(std::function<Result()> job, std::function<void(Result)> done);

    // Controller state.
    std::optional<member::MemberInfo> member_info_;
    core::AppSettings settings_;
    // The settings file's values of the form's fields, as the form would read them: set when
    // the form is built and at every save.
    core::AppSettings saved_form_;
    bool password_typed_ = false;  // the password entry was written since the start
    RealStartGate real_start_gate_;
    MainAppServices services_;
    std::shared_ptr<Prompter> prompter_;
    std::shared_ptr<EventLoop> loop_;
    QObject* loop_context_ = nullptr;
    std::shared_ptr<platform::PlatformSurface> platform_;
    std::shared_ptr<core::RunLog> run_log_;  // absent when its folder could not be made
    std::string run_log_error_;
    std::shared_ptr<betting::AutoBetEngine> engine_;
    std::unique_ptr<RunControl> run_;
    std::unique_ptr<AccountFlow> account_;
    bool ending_ = false;
    bool member_signed_out_ = false;

    // Header.
    QComboBox* lottery_combo_ = nullptr;
    QLabel* header_account_ = nullptr;
    QLabel* header_balance_ = nullptr;
    QLabel* profit_title_ = nullptr;
    QLabel* today_pl_ = nullptr;

    // Login panel.
    QGroupBox* login_card_ = nullptr;
    QWidget* login_form_ = nullptr;
    QWidget* login_column_ = nullptr;
    QWidget* action_box_ = nullptr;
    QLineEdit* site_url_ = nullptr;
    QLineEdit* platform_user_ = nullptr;
    QLineEdit* platform_pass_ = nullptr;
    QLineEdit* platform_proxy_ = nullptr;
    QPushButton* login_button_ = nullptr;
    QPushButton* logout_button_ = nullptr;
    QPushButton* confirm_button_ = nullptr;
    QLabel* login_status_ = nullptr;
    QLabel* platform_balance_ = nullptr;
    QFrame* guide_box_ = nullptr;
    std::vector<QLabel*> guide_paragraphs_;
    QFrame* ad_frame_ = nullptr;
    std::vector<QLabel*> ad_slots_;
    int _current_ad_size_value = 88;
    AdvertSlots* adverts_ = nullptr;

    // Control bar.
    QRadioButton* mode_simulate_ = nullptr;
    QRadioButton* mode_real_ = nullptr;
    QPushButton* start_button_ = nullptr;
    // Checked, the next start takes the ladder up at its first step instead of where it was.
    QCheckBox* ladder_first_step_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QLabel* auto_status_ = nullptr;

    // Draw panel.
    QLabel* draw_issue_ = nullptr;
    QLabel* next_issue_ = nullptr;
    QLabel* countdown_ = nullptr;
    QLabel* draw_status_ = nullptr;
    QWidget* ball_row_frame_ = nullptr;

    // Settings panel.
    QLineEdit* martingale_text_ = nullptr;
    QRadioButton* martingale_lose_ = nullptr;
    QRadioButton* martingale_win_ = nullptr;
    QSpinBox* bet_code_count_ = nullptr;
    QLineEdit* profit_target_ = nullptr;
    QLineEdit* loss_limit_ = nullptr;

    // Panels of their own files add their widgets below.
    StrategyPanel* strategy_panel_ = nullptr;
    RecordsPanel* records_panel_ = nullptr;
    BallRow* ball_row_ = nullptr;
    std::unique_ptr<StatusLine> status_line_;
    core::WriteFaultWatch write_watch_;
    std::vector<QPointer<QObject>> watches_;
    GuardFields* guard_fields_ = nullptr;
    std::shared_ptr<Notifier> notifier_;
    NoticeCard* notice_card_ = nullptr;
    std::unique_ptr<notify::NoticeCenter> notices_;
    QPointer<HistoryDialog> _history_dialog;
    QPointer<ReplayDialog> _replay_dialog;
};

template <class Result>
void MainApp::_run_worker(std::function<Result()> job, std::function<void(Result)> done) {
    run_worker<Result>(loop_, std::move(job), std::move(done));
}

}  // namespace zelmoro::ui
