#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/event_loop.hpp"

// What the control bar's one-line status shows of the engine's messages: a bet being placed
// briefly, operational messages as they are, code choice and inference not at all.
namespace zelmoro::ui {

inline constexpr const char* AUTO_STATUS_IDLE = "等待";
inline constexpr const char* AUTO_STATUS_PLACING = "投注中";
// How long "投注中" stays before the line falls back to idle.
inline constexpr int AUTO_STATUS_PLACING_MS = 2500;

bool _is_bet_placing_msg(std::string_view text);
bool _is_settle_msg(std::string_view text);
bool _is_operational_bet_hint(std::string_view text);

// The status message of the chosen strategy's state, trimmed, when it is operational; else empty.
std::string _strategy_operational_hint(std::string_view bet_strategy,
                                       std::string_view expert_status_message,
                                       std::string_view ai_plan_status_message);

// What the line says while no run is going: "等待" before the first start; afterwards that
// the run stopped, and why.
std::string _stopped_auto_status(std::string_view engine_message);

// The engine message first, the strategy hint second; "等待" when neither decides.
std::string _resolve_auto_status(const std::optional<std::string>& engine_message,
                                 std::string_view strategy_hint);

// The `auto_status` line: what it reads, and the timer that turns "投注中" back to idle. A
// watchdog alarm, while one stands, is shown instead, then a stop that the engine made; a
// guard's notice (the stake held at its cap) is shown in place of idle.
class StatusLine {
public:
    // `show` puts the text on screen, with whether it is an alarm; it is called on every write.
    StatusLine(EventLoop& loop, std::function<void(const std::string&, bool alarm)> show);
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    void _set_auto_status(const std::optional<std::string>& engine_message,
                          std::string_view strategy_hint);
    // Writers other than the engine's messages (stop, strategy change).
    void set_text(const std::string& text);
    // Empty when no alarm stands.
    void set_alarm(const std::string& alarm);
    void set_guard_notice(const std::string& notice);
    // Why the engine ended the run, shown as an alarm until cleared (empty) at the next start.
    void set_stop_notice(const std::string& notice);
    const std::string& text() const { return auto_status_; }
    // What the line shows now.
    std::string shown() const;

private:
    void _clear_transient_auto_status();
    void _show() const;

    EventLoop& loop_;
    std::function<void(const std::string&, bool)> show_;
    std::string auto_status_ = AUTO_STATUS_IDLE;
    std::string alarm_;
    std::string guard_notice_;
    std::string stop_notice_;
    TimerHandle _auto_status_clear_job = 0;
};

}  // namespace zelmoro::ui
