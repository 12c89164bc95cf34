// Real bets the platform never answered (the reply was lost, the page reloaded, the browser or
// the program died on the way). A platform slow to process may take such a bet seconds later,
// so nothing is decided while its period is open; once it has been drawn, the balance read
// before the send is compared with the balance now, allowing for what the bet itself and the
// run's other bets may have paid meanwhile.
#include <algorithm>
#include <chrono>

#include "betting/balance_verdict.hpp"
#include "betting/engine_tick.hpp"
#include "core/numbers.hpp"

namespace zelmoro::betting {

using core::BetRecord;
using core::BetStatus;

namespace {

// Won bets placed this long before an unanswered one may be paid while it is found out.
constexpr auto CREDITS_LOOKED_BACK = std::chrono::minutes(10);

std::string balance_text(const std::optional<double>& balance) {
    return balance ? core::format_fixed(*balance) : std::string("未知");
}

// What the bet pays when it stood: each of its codes that was drawn at its position.
double own_payout(const BetRecord& bet, const std::vector<int>& numbers) {
    if (bet.position < 1 || static_cast<std::size_t>(bet.position) > numbers.size()) return 0.0;
    const int drawn = numbers[static_cast<std::size_t>(bet.position) - 1];
    const auto hits = std::count(bet.codes.begin(), bet.codes.end(), drawn);
    return core::round_to(static_cast<double>(hits) * bet.unit_amount * bet.odds, 2);
}

}  // namespace

std::optional<std::string> AutoBetEngine::_find_out_unconfirmed(TickContext& ctx) {
    if (!platform_) {
        return std::nullopt;
    }
    const auto days = days_still_settled(clock_->now());
    std::vector<std::pair<core::Day, BetRecord>> waiting;
    std::vector<BetRecord> won;
    for (const core::Day day : days) {
        records_->read_records(day, [&](std::span<const BetRecord> records) {
            for (const auto& r : records) {
                if (r.status == BetStatus::PENDING && r.unconfirmed && !r.unconfirmed->ambiguous) {
                    waiting.emplace_back(day, r);
                } else if (r.status == BetStatus::WON && r.bet_mode == "real") {
                    won.push_back(r);
                }
            }
        });
    }
    std::optional<std::string> said;
    for (auto& [day, bet] : waiting) {
        const std::string lottery = _lottery_of(ctx, bet);
        const bool this_lottery = lottery == ctx.settings().lot_code;
        const std::string& feed_issue = bet.unconfirmed->feed_issue;
        const bool period_passed = ctx.draw->next_issue != feed_issue;
        // Drawn means closed: the platform can no longer take it.
        const auto numbers = _published_numbers(ctx, feed_issue, lottery, day);
        if (!numbers || numbers->empty()) {
            if (this_lottery && period_passed) {
                ctx.awaiting_check = "等待期号 " + feed_issue + " 开奖后核对结果未确认的注单";
            }
            continue;
        }
        const auto after = platform_->read_balance();
        if (!after) {
            if (this_lottery) {
                ctx.awaiting_check =
                    "期号 " + bet.issue + " 的注单结果未确认：平台余额暂时读不到，读到后再投注";
            }
            continue;
        }
        BalanceWindow window{.before = bet.unconfirmed->balance_before,
                             .after = after,
                             .total = bet.amount,
                             .own_payout = own_payout(bet, *numbers),
                             .other_credits = {}};
        const auto placed_at = core::parse_local_time(bet.bet_time);
        const std::string since =
            placed_at ? core::format_local_time(*placed_at - CREDITS_LOOKED_BACK) : std::string();
        for (const auto& other : won) {
            if (other.id != bet.id && other.bet_time >= since) {
                window.other_credits.push_back(other.win_amount);
            }
        }
        const auto verdict = judge_after_close(window);
        const std::string balances =
            "余额 " + balance_text(window.before) + " → " + balance_text(window.after);
        std::string note;
        std::string text;
        switch (verdict) {
            case BalanceVerdict::STANDS:
                note = "（封盘后核对" + balances + "，确认已下注）";
                text = "期号 " + bet.issue + " 的注单封盘后核对：确认已下注";
                break;
            case BalanceVerdict::NOT_PLACED:
                note = "（封盘后核对" + balances + "，确认未下注）";
                text = "期号 " + bet.issue + " 的注单封盘后核对：确认未下注";
                break;
            case BalanceVerdict::UNKNOWN:
                note = "（封盘后核对" + balances + "，仍无法确认，请到平台核对）";
                text = "真实投注结果未确认，已停止：请到购彩平台核对期号 " + bet.issue +
                       " 的注单后再启动（" + balances + "）";
                break;
        }
        const auto saved = records_->update_records(day, [&](std::vector<BetRecord>& records) {
            const auto found = std::find_if(records.begin(), records.end(), [&](const auto& r) {
                return r.id == bet.id && r.unconfirmed;
            });
            if (found == records.end()) return false;
            found->remark += note;
            if (verdict == BalanceVerdict::UNKNOWN) {
                found->unconfirmed->ambiguous = true;
            } else {
                found->unconfirmed.reset();
            }
            if (verdict == BalanceVerdict::NOT_PLACED) {
                found->status = BetStatus::FAILED;
                found->win_amount = 0.0;
                found->profit_loss = 0.0;
            }
            return true;
        });
        if (!saved.ok()) {
            _log(core::RunEvent::ERROR,
                 "期号 " + bet.issue + " 的核对结果无法写入：" + saved.error());
            if (this_lottery) {
                ctx.awaiting_check = "期号 " + bet.issue + " 的核对结果无法写入：" + saved.error();
            }
            continue;
        }
        _log(core::RunEvent::BET, text + note);
        if (verdict == BalanceVerdict::NOT_PLACED) {
            run_bets_.erase(bet.id);
        }
        if (verdict == BalanceVerdict::UNKNOWN) {
            stop(StopReason{StopKind::OUTCOME_UNCONFIRMED, text});
        }
        if (!said || verdict == BalanceVerdict::UNKNOWN) {
            said = std::move(text);
        }
    }
    return said;
}

}  // namespace zelmoro::betting
