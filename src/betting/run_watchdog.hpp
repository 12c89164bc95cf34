#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/models.hpp"

// Watches a running auto-bet run so it never fails silently: draws that stop coming, ticks
// that stop finishing, real bets that keep failing, a platform session that is gone. The
// window and the terminal runner tell it what they see and ask it, about once a second, what
// changed; each alarm clears itself, with a notice, once things move again.
namespace zelmoro::betting {

enum class WatchAlarm { SESSION_LOST, REAL_BETS_FAILING, NO_DRAW, NO_TICK };

inline constexpr int WATCH_SILENT_PERIODS = 3;
inline constexpr int WATCH_FAILED_REAL_BETS = 3;
// Until a draw tells the lottery's pace.
inline constexpr std::chrono::seconds WATCH_DEFAULT_PERIOD{60};

struct WatchEvent {
    WatchAlarm alarm = WatchAlarm::NO_DRAW;
    bool raised = false;  // false: cleared
    std::string text;     // the alarm, or the notice that it cleared
};

std::string watch_alarm_text(WatchAlarm alarm);
std::string watch_clear_text(WatchAlarm alarm);

// Safe to feed from one thread and check from another.
class RunWatchdog {
public:
    explicit RunWatchdog(std::shared_ptr<const core::Clock> clock);

    // A run began: the silence is measured from now.
    void start(core::BetMode mode);
    // The run ended: its alarms go without notices, except a lost session, which stands until
    // the platform is signed in again.
    void stop();
    bool watching() const;

    // Every draw the poll brought (new or not).
    void draw_polled(const core::CurrentDraw& draw);
    // An engine tick returned.
    void tick_finished();
    // Today's records, newest first, after a tick.
    void records_seen(std::span<const core::BetRecord> newest_first);
    // Whether the platform client is signed in; only a real run cares.
    void session_seen(bool signed_in);

    // The alarms raised and cleared since the last check, most urgent first.
    std::vector<WatchEvent> check();
    // The standing alarms' texts joined, most urgent first; empty when all is well.
    std::string alarm_text() const;

private:
    bool _due(WatchAlarm alarm, core::TimePoint now) const;
    std::chrono::system_clock::duration _silence_limit() const;

    std::shared_ptr<const core::Clock> clock_;
    mutable std::mutex mutex_;
    bool watching_ = false;
    core::BetMode mode_ = core::BetMode::SIMULATE;
    core::TimePoint started_at_{};
    std::string last_issue_;
    core::TimePoint new_draw_at_{};
    std::optional<core::TimePoint> announced_next_;
    std::chrono::system_clock::duration period_ = WATCH_DEFAULT_PERIOD;
    // The first draw polled since the last tick finished.
    std::optional<core::TimePoint> tick_owed_since_;
    int failed_real_bets_ = 0;
    bool signed_in_ = true;
    // Standing alarms, in the enum's order of urgency.
    std::vector<WatchAlarm> raised_;
};

}  // namespace zelmoro::betting
