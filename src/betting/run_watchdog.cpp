/*
 * Watches a run from the outside and reports when an alarm begins or ends. The polling, tick,
 * record and session calls only note what they saw under one mutex; check() then weighs these
 * notes against the clock, compares the result with the alarms already raised and returns an event
 * for each change. Time limits scale with the lottery's period, which is learned from the polled
 * draws. start() gives a run fresh timers, and alarm_text() shows what the last check left
 * standing.
 */
#include "betting/run_watchdog.hpp"

#include <algorithm>

namespace zelmoro::betting {
namespace {

using Duration = std::chrono::system_clock::duration;

// check() goes through the alarms in this order, so it also sets the order of its events and of
// the texts joined in alarm_text().
constexpr WatchAlarm ALARMS_BY_URGENCY[] = {WatchAlarm::SESSION_LOST, WatchAlarm::REAL_BETS_FAILING,
                                            WatchAlarm::NO_DRAW, WatchAlarm::NO_TICK};
// A longer gap between two draws is a pause in the lottery's day, not its pace.
constexpr std::chrono::minutes LONGEST_PERIOD{15};

}  // namespace

std::string watch_alarm_text(WatchAlarm alarm) {
    switch (alarm) {
        case WatchAlarm::SESSION_LOST:
            return "警报：购彩平台会话已断开，真实投注无法进行，请重新登录";
        case WatchAlarm::REAL_BETS_FAILING:
            return "警报：真实投注已连续 " + std::to_string(WATCH_FAILED_REAL_BETS) +
                   " 笔失败，请查看投注记录";
        case WatchAlarm::NO_DRAW:
            return "警报：已连续 " + std::to_string(WATCH_SILENT_PERIODS) +
                   " 期没有新开奖，开奖数据可能中断";
        case WatchAlarm::NO_TICK:
            return "警报：已连续 " + std::to_string(WATCH_SILENT_PERIODS) +
                   " 期没有完成投注引擎运行，自动投注可能卡住";
    }
    return "";
}

std::string watch_clear_text(WatchAlarm alarm) {
    switch (alarm) {
        case WatchAlarm::SESSION_LOST:
            return "已恢复：购彩平台已重新登录";
        case WatchAlarm::REAL_BETS_FAILING:
            return "已恢复：真实投注重新成功";
        case WatchAlarm::NO_DRAW:
            return "已恢复：重新收到新开奖";
        case WatchAlarm::NO_TICK:
            return "已恢复：投注引擎重新运行";
    }
    return "";
}

RunWatchdog::RunWatchdog(std::shared_ptr<const core::Clock> clock) : clock_(std::move(clock)) {}

void RunWatchdog::start(core::BetMode mode) {
    std::lock_guard lock(mutex_);
    const auto now = clock_->now();
    watching_ = true;
    mode_ = mode;
    started_at_ = now;
    // Counts the start as a draw, so a run begun after a long silence gets the full limit before
    // the draw alarm can come. The last issue and the learned period are kept from before.
    new_draw_at_ = now;
    announced_next_.reset();
    tick_owed_since_.reset();
    failed_real_bets_ = 0;
}

void RunWatchdog::stop() {
    std::lock_guard lock(mutex_);
    watching_ = false;
    // The other alarms end with the run and are dropped without a recovery event. A lost session
    // outlasts it, so that a later check can still report the new sign-in.
    std::erase_if(raised_, [](WatchAlarm a) { return a != WatchAlarm::SESSION_LOST; });
}

bool RunWatchdog::watching() const {
    std::lock_guard lock(mutex_);
    return watching_;
}

void RunWatchdog::draw_polled(const core::CurrentDraw& draw) {
    std::lock_guard lock(mutex_);
    const auto now = clock_->now();
    // Polls that repeat the same issue do not move the time of the last new draw; otherwise steady
    // polling would hide a feed that stands still.
    if (!draw.last_issue.empty() && draw.last_issue != last_issue_) {
        last_issue_ = draw.last_issue;
        new_draw_at_ = now;
    }
    const auto last_open = core::parse_local_time(draw.last_open_time);
    announced_next_ = core::parse_local_time(draw.next_open_time);
    if (last_open && announced_next_ && *announced_next_ > *last_open &&
        *announced_next_ - *last_open <= LONGEST_PERIOD) {
        // A last draw at 12:00 and the next at 12:05 give a period of 5 minutes. A gap over night,
        // or a time that does not parse, leaves the earlier value in place.
        period_ = *announced_next_ - *last_open;
    }
    // Keeps the oldest poll still unanswered. Restarting the time at each poll would push the
    // limit ahead for ever, and a stuck engine would go unnoticed.
    if (!tick_owed_since_) {
        tick_owed_since_ = now;
    }
}

void RunWatchdog::tick_finished() {
    std::lock_guard lock(mutex_);
    tick_owed_since_.reset();
}

void RunWatchdog::records_seen(std::span<const core::BetRecord> newest_first) {
    std::lock_guard lock(mutex_);
    int failed = 0;
    for (const auto& record : newest_first) {
        const auto made = core::parse_local_time(record.bet_time);
        // The start is cut to whole seconds because a bet time may carry no fraction: with a start
        // at 12:00:05.7, a bet noted as 12:00:05 still belongs to this run.
        const bool this_run =
            made && *made >= std::chrono::floor<std::chrono::seconds>(started_at_);
        if (record.bet_mode != core::value_of(core::BetMode::REAL) || !this_run) {
            continue;
        }
        // Simulated bets and those of earlier runs are skipped without ending the count; the first
        // real bet with another status ends it, a pending one included. Newest first, failed,
        // failed, pending, failed gives 2. Counting afresh on each call means records seen twice
        // are not added twice.
        if (record.status != core::BetStatus::FAILED) {
            break;
        }
        ++failed;
    }
    failed_real_bets_ = failed;
}

void RunWatchdog::session_seen(bool signed_in) {
    std::lock_guard lock(mutex_);
    signed_in_ = signed_in;
}

Duration RunWatchdog::_silence_limit() const { return WATCH_SILENT_PERIODS * period_; }

bool RunWatchdog::_due(WatchAlarm alarm, core::TimePoint now) const {
    const bool real_run = watching_ && mode_ == core::BetMode::REAL;
    switch (alarm) {
        case WatchAlarm::SESSION_LOST: {
            // A lost session raises an alarm only in a real run, but one already raised stays
            // until the sign-in, even if the run has stopped or the mode has changed.
            const bool standing = std::find(raised_.begin(), raised_.end(), alarm) != raised_.end();
            return !signed_in_ && (real_run || standing);
        }
        case WatchAlarm::REAL_BETS_FAILING:
            return real_run && failed_real_bets_ >= WATCH_FAILED_REAL_BETS;
        case WatchAlarm::NO_DRAW: {
            if (!watching_) return false;
            // A draw announced for later (a pause in the lottery's day) is waited for.
            auto deadline = new_draw_at_ + _silence_limit();
            if (announced_next_) {
                // The announced draw is itself one period after the last, hence the period taken
                // off. With 5-minute periods and a limit of three, a last draw at 12:00 and the
                // next at 12:05 give 12:15 either way; a next draw at 20:00 moves the deadline to
                // 20:10.
                deadline = std::max(deadline, *announced_next_ + _silence_limit() - period_);
            }
            return now >= deadline;
        }
        case WatchAlarm::NO_TICK:
            // Only a draw that came owes a tick: without draws the draw alarm tells.
            return watching_ && tick_owed_since_ && now - *tick_owed_since_ >= _silence_limit();
    }
    return false;
}

std::vector<WatchEvent> RunWatchdog::check() {
    std::lock_guard lock(mutex_);
    const auto now = clock_->now();
    std::vector<WatchEvent> events;
    std::vector<WatchAlarm> standing;
    for (WatchAlarm alarm : ALARMS_BY_URGENCY) {
        const bool was = std::find(raised_.begin(), raised_.end(), alarm) != raised_.end();
        const bool due = _due(alarm, now);
        if (due) {
            standing.push_back(alarm);
        }
        // Only a change makes an event, so an alarm that stays due is reported once, and its end
        // once.
        if (due != was) {
            events.push_back({alarm, due, due ? watch_alarm_text(alarm) : watch_clear_text(alarm)});
        }
    }
    // Replaced only after the loop, because _due() looks in the old list to see whether the
    // session alarm was standing.
    raised_ = std::move(standing);
    return events;
}

std::string RunWatchdog::alarm_text() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (WatchAlarm alarm : raised_) {
        text += (text.empty() ? "" : "；") + watch_alarm_text(alarm);
    }
    return text;
}

}  // namespace zelmoro::betting
