#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/models.hpp"

// Protections that act before the daily profit target or loss limit: a run of lost periods, a
// cap on the stake per code, a fall from the day's peak, and a cooling-off time after one of
// them stopped the run. Each is off while its setting is 0.
namespace zelmoro::betting {

enum class Guard { LOSS_STREAK, STAKE_CAP, DRAWDOWN };

// The name the user sees in stop texts, remarks and the restart question.
std::string_view guard_name(Guard guard);

struct GuardStop {
    Guard guard = Guard::LOSS_STREAK;
    core::TimePoint at;
    std::string reason;
    bool operator==(const GuardStop&) const = default;
};

// What the guards remember between ticks. Like the ladder step, it outlives a stop and a new
// start; a guard that acted re-arms itself, so a confirmed restart does not stop at once.
struct GuardState {
    int loss_streak = 0;
    // The day's highest result so far, for the figure the stop targets use (real records only
    // in real mode).
    std::optional<double> day_peak;
    std::optional<core::Day> peak_day;
    bool peak_real_only = false;
    std::optional<GuardStop> last_stop;
    // Set while the ladder's amount is above the stake cap; empty otherwise.
    std::string stake_cap_notice;
};

void note_settled_period(GuardState& state, bool won);

struct Stake {
    double unit = 0.0;
    bool capped = false;
};
// The ladder's amount, held at the cap when it is above it.
Stake cap_stake(double ladder_unit, int stake_cap);
// The status-line text while the ladder is held at the cap.
std::string stake_cap_notice(int stake_cap, double ladder_unit);
// What a capped bet's remark and message carry.
std::string stake_cap_mark(int stake_cap);

// The stop reason once the lost periods in a row reach the limit; re-arms the count.
std::optional<GuardStop> check_loss_streak(GuardState& state, int limit, core::TimePoint now);

// The day's peak: the highest running total of the records' results in the order they were
// made (the file holds the newest first), never below the day's start at 0.
double day_peak_of(std::span<const core::BetRecord> newest_first, bool real_only);

// Raises the remembered peak to `today` (first reading it from the day's records), and gives
// the stop reason once `today` lies `limit` or more below it; re-arms the peak at `today`.
std::optional<GuardStop> check_drawdown(GuardState& state, double limit, double today,
                                        std::span<const core::BetRecord> day_records, core::Day day,
                                        bool real_only, core::TimePoint now);

// Appends the stop reason to the remarks of the settled records of `issue` (real ones only when
// `real_only`) that do not carry it yet; true when one changed.
bool mark_guard_stop(std::span<core::BetRecord> records, const std::string& issue,
                     const std::string& reason, bool real_only);

// A start the cooling-off time holds back until the user confirms.
struct RestartHold {
    Guard guard = Guard::LOSS_STREAK;
    int minutes_left = 0;
    std::string message;   // why the start was refused
    std::string question;  // the confirmation box's text, naming the guard
};
std::optional<RestartHold> restart_hold(const GuardState& state, int cooldown_minutes,
                                        core::TimePoint now);

}  // namespace zelmoro::betting
