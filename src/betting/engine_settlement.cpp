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

std::string AutoBetEngine::_lottery_of(const TickContext& ctx, const BetRecord& record) const {
    const auto known = bet_lotteries_.find(record.id);
    return known != bet_lotteries_.end() ? known->second : ctx.settings().lot_code;
}

IssueSettlement AutoBetEngine::_settle_issue(const TickContext& ctx, core::Day day,
                                             const std::string& issue, const std::string& lot_code,
                                             const std::vector<int>& numbers, bool late) {
    IssueToSettle due{
        .day = day,
        .issue = issue,
        .belongs = [&](const BetRecord& r) { return _lottery_of(ctx, r) == lot_code; },
        .numbers = numbers,
        // A stopped run has moved on, and a bet of the other mode never steered this one:
        // such bets are settled, but they do not move the ladder or the strategies.
        .steers_run =
            [&](const BetRecord& newest) {
                return !late && newest.bet_mode == core::value_of(ctx.work.mode);
            },
        .odds =
            [&](const BetRecord& newest, std::optional<int> winning) {
                return _resolve_odds(ctx, newest.position, newest.codes, winning);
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
        bet_lotteries_.erase(bet.record_id);
    }
    _log(core::RunEvent::SETTLEMENT,
         outcome.steers_run ? outcome.message : outcome.message + "（补结算）");
    return outcome;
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
    const core::AppSettings& s = ctx.settings();
    const auto outcome = _settle_issue(ctx, day, issue, s.lot_code, draw.numbers, !ctx.running);
    if (outcome.kind == IssueSettlement::NOTHING_DUE) {
        w.last_settled_issue = issue;
    }
    if (outcome.kind != IssueSettlement::SETTLED) {
        return std::nullopt;
    }
    const bool won = outcome.won;
    if (outcome.steers_run) {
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
    const auto now = clock_->now();
    const core::Day today = core::local_day(now);
    std::vector<core::Day> days = {today};
    // A bet written just before midnight lands in the day before, and is drawn in the first
    // minutes of the new day; later, that day's file is left alone.
    const auto midnight = core::parse_local_time(core::format_day(today) + " 00:00:00");
    if (midnight && now - *midnight < LAST_DAY_LOOKED_AT) {
        days.push_back(core::Day(std::chrono::sys_days(today) - std::chrono::days(1)));
    }
    std::optional<std::string> message;
    for (const core::Day day : days) {
        // Pending issues, newest first; the coming draw's bet is not due yet.
        std::vector<std::pair<std::string, std::string>> due;
        records_->read_records(day, [&](std::span<const BetRecord> records) {
            for (const auto& record : records) {
                if (record.status != BetStatus::PENDING || record.issue.empty() ||
                    record.issue == draw.next_issue) {
                    continue;
                }
                std::pair<std::string, std::string> key{record.issue, _lottery_of(ctx, record)};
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
            if (outcome.kind == IssueSettlement::SETTLED && !message) {
                message = std::move(outcome.message);
            }
        }
    }
    return message;
}

}  // namespace zelmoro::betting
