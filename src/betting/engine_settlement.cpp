// Settlement inside a tick: the draw just completed, then every pending record whose draw is
// already published (a poll missed it, the run stopped before it, or it lies in yesterday's
// file). The records themselves are settled by settle_issue; here the outcome steers the run.
#include <algorithm>
#include <chrono>
#include <utility>

#include "betting/ai_plan_betting.hpp"
#include "betting/engine_tick.hpp"
#include "betting/expert_following.hpp"
#include "betting/settlement.hpp"
#include "betting/stake_ladder.hpp"

namespace zelmoro::betting {

using core::BetRecord;
using core::BetStatus;

namespace {

// How long into a new day the bets of the day before are still settled.
constexpr auto LAST_DAY_LOOKED_AT = std::chrono::hours(1);

void update_fail_streak(EngineState& state, bool won) {
    state.ai_fail_streak = won ? 0 : state.ai_fail_streak + 1;
    state.ai_codes_cache_key.clear();
}

}  // namespace

std::vector<core::Day> days_still_settled(core::TimePoint now) {
    const core::Day today = core::local_day(now);
    std::vector<core::Day> days;
    const auto midnight = core::parse_local_time(core::format_day(today) + " 00:00:00");
    if (midnight && now - *midnight < LAST_DAY_LOOKED_AT) {
        days.push_back(core::Day(std::chrono::sys_days(today) - std::chrono::days(1)));
    }
    days.push_back(today);
    return days;
}

std::string AutoBetEngine::_lottery_of(const TickContext& ctx, const BetRecord& record) const {
    return record.lottery.empty() ? ctx.settings().lot_code : record.lottery;
}

IssueSettlement AutoBetEngine::_settle_issue(TickContext& ctx, core::Day day,
                                             const std::string& issue, const std::string& lot_code,
                                             const std::vector<int>& numbers, bool late) {
    IssueToSettle due{
        .day = day,
        .issue = issue,
        .belongs = [&](const BetRecord& r) { return _lottery_of(ctx, r) == lot_code; },
        .numbers = numbers,
        // A stopped run has moved on, and a bet of the other mode never steers this one. A
        // draw settled late (a poll missed it, or its bet lies in yesterday's file) steers
        // only when the bet is this run's own.
        .steers_run =
            [&](const BetRecord& r) {
                return ctx.running && r.bet_mode == core::value_of(ctx.work.mode) &&
                       (!late || run_bets_.contains(r.id));
            },
        .odds =
            [&](const BetRecord& r, std::optional<int> winning) {
                return _resolve_odds(ctx, r.position, r.codes, winning);
            },
    };
    auto outcome = settle_issue(*records_, due);
    if (outcome.write_error) {
        _log(core::RunEvent::ERROR, "期号 " + issue + " 的结算无法写入：" + *outcome.write_error);
    }
    if (outcome.kind != IssueSettlement::SETTLED) {
        return outcome;
    }
    for (const auto& bet : outcome.settled) {
        run_bets_.erase(bet.record_id);
    }
    _log(core::RunEvent::SETTLEMENT,
         outcome.steering() ? outcome.message : outcome.message + "（补结算）");
    if (const auto* steering = outcome.steering()) {
        _steer_run(ctx, issue, steering->won);
    }
    return outcome;
}

void AutoBetEngine::_steer_run(TickContext& ctx, const std::string& issue, bool won) {
    const core::AppSettings& s = ctx.settings();
    EngineState& w = ctx.work;
    w.martingale_index =
        next_ladder_step(s.martingale_amounts, w.martingale_index, s.martingale_strategy, won);
    if (is_ai_strategy(s)) {
        on_ai_plan_settle(w.ai_plan, won);
    }
    update_fail_streak(w, won);
    note_settled_period(w.guards, won);
    if (!won && !is_ai_strategy(s)) {
        on_expert_bet_lost(w.expert, issue);
    }
}

std::optional<std::string> AutoBetEngine::_settle(TickContext& ctx) {
    const core::CurrentDraw& draw = *ctx.draw;
    EngineState& w = ctx.work;
    const std::string& issue = draw.last_issue;
    if (issue.empty() || issue == w.last_settled_issue || draw.numbers.empty()) {
        return std::nullopt;
    }
    // One day for the whole read-change-write, so a tick across midnight never writes one
    // day's records over the next day's file.
    const core::Day day = core::local_day(clock_->now());
    const auto outcome =
        _settle_issue(ctx, day, issue, ctx.settings().lot_code, draw.numbers, false);
    if (outcome.kind == IssueSettlement::NOTHING_DUE) {
        w.last_settled_issue = issue;
    }
    if (outcome.kind != IssueSettlement::SETTLED) {
        return std::nullopt;
    }
    w.last_settled_issue = issue;
    return outcome.message;
}

std::optional<std::vector<int>> AutoBetEngine::_published_numbers(TickContext& ctx,
                                                                  const std::string& issue,
                                                                  const std::string& lot_code,
                                                                  core::Day day) {
    const core::CurrentDraw& draw = *ctx.draw;
    if (lot_code == ctx.settings().lot_code && issue == draw.last_issue) {
        return draw.numbers;
    }
    if (feed_days_read_at_ != draw.last_issue) {
        feed_days_read_at_ = draw.last_issue;
        feed_days_read_.clear();
    }
    // A bet written just before midnight is drawn on the next day.
    std::vector<core::Day> days = {day};
    if (const core::Day today = core::local_day(clock_->now()); today != day) {
        days.push_back(today);
    }
    for (const core::Day from : days) {
        const std::string key = lot_code + "|" + core::format_day(from);
        auto draws = ctx.published.find(key);
        if (draws == ctx.published.end()) {
            // A day's draws change only with a new draw: once read for this one, they hold
            // nothing more until the next.
            if (feed_days_read_.contains(key)) {
                continue;
            }
            core::AppSettings of_lottery = ctx.settings_within_period(clock_->now());
            of_lottery.lot_code = lot_code;
            auto fetched = sources_.day_history(of_lottery, from);
            if (!fetched.empty()) {
                feed_days_read_.insert(key);
            }
            draws = ctx.published.emplace(key, std::move(fetched)).first;
        }
        const auto found =
            std::find_if(draws->second.begin(), draws->second.end(),
                         [&](const core::DrawRecord& d) { return d.issue == issue; });
        if (found != draws->second.end()) {
            return found->numbers;
        }
    }
    return std::nullopt;
}

std::optional<std::string> AutoBetEngine::_settle_published(TickContext& ctx) {
    const core::CurrentDraw& draw = *ctx.draw;
    std::optional<std::string> message;
    // Oldest first, so the run's own bets steer it in the order they were drawn.
    for (const core::Day day : days_still_settled(clock_->now())) {
        // Pending issues, oldest first; the coming draw's bet is not due yet, and one the
        // platform has not confirmed waits for its word.
        std::vector<std::pair<std::string, std::string>> due;
        records_->read_records(day, [&](std::span<const BetRecord> records) {
            for (auto record = records.rbegin(); record != records.rend(); ++record) {
                if (record->status != BetStatus::PENDING || record->issue.empty() ||
                    record->issue == draw.next_issue || record->unconfirmed) {
                    continue;
                }
                std::pair<std::string, std::string> key{record->issue, _lottery_of(ctx, *record)};
                if (std::find(due.begin(), due.end(), key) == due.end()) {
                    due.push_back(std::move(key));
                }
            }
        });
        for (const auto& [issue, lot_code] : due) {
            const auto numbers = _published_numbers(ctx, issue, lot_code, day);
            if (!numbers || numbers->empty()) {
                continue;
            }
            auto outcome = _settle_issue(ctx, day, issue, lot_code, *numbers, true);
            if (outcome.kind == IssueSettlement::SETTLED) {
                message = std::move(outcome.message);
            }
        }
    }
    return message;
}

}  // namespace zelmoro::betting
