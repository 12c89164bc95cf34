/*
 * Tells the bets placed by this run from the others in the day's records, and words both for the
 * terminal. The caller looks at the records just before and just after each engine tick: ids seen
 * before it become known, and an id that first appears after it is counted as the run's own. Only
 * ids are kept between calls; the records are handed in anew each time. The pending ids of one
 * look are compared with the next, which yields one line per settled bet. The closing summary
 * splits the day by the same set of own ids, so it is only as right as the looks around the ticks.
 */
#include "app/terminal_books.hpp"

#include "core/numbers.hpp"

namespace zelmoro::app {
namespace {

std::string mode_label(const std::string& bet_mode) {
    return bet_mode == core::value_of(core::BetMode::REAL) ? "真实" : "模拟";
}

// "模拟 5 中 7 未中 · 盈亏 +32.25", with the pending and failed bets when there are any.
std::string tally(const std::string& bet_mode, const std::vector<const core::BetRecord*>& bets) {
    // Counts the bets of one mode by status and adds up their profit. The sum is rounded once at
    // the end, so binary remainders do not show: 0.1 + 0.2 is printed as 0.3.
    int won = 0, lost = 0, pending = 0, failed = 0;
    double profit = 0.0;
    for (const auto* bet : bets) {
        if (bet->bet_mode != bet_mode) continue;
        switch (bet->status) {
            case core::BetStatus::WON:
                ++won;
                break;
            case core::BetStatus::LOST:
                ++lost;
                break;
            case core::BetStatus::PENDING:
                ++pending;
                break;
            case core::BetStatus::FAILED:
                ++failed;
                break;
        }
        profit += bet->profit_loss;
    }
    std::string text =
        mode_label(bet_mode) + " " + std::to_string(won) + " 中 " + std::to_string(lost) + " 未中";
    if (pending > 0) text += " " + std::to_string(pending) + " 待开奖";
    if (failed > 0) text += " " + std::to_string(failed) + " 失败";
    return text + " · 盈亏 " + core::format_signed(core::round_to(profit, 2));
}

bool has_mode(const std::vector<const core::BetRecord*>& bets, const std::string& bet_mode) {
    for (const auto* bet : bets) {
        if (bet->bet_mode == bet_mode) return true;
    }
    return false;
}

}  // namespace

// Ids are only ever added here and none is marked as own. An id that is known before the tick can
// never become own later, because look_after_tick claims only ids it is first to insert.
void TerminalBooks::look_before_tick(const std::vector<core::BetRecord>& today) {
    for (const auto& record : today) {
        known_.insert(record.id);
        if (record.status == core::BetStatus::PENDING) pending_.insert(record.id);
    }
}

std::vector<std::string> TerminalBooks::look_after_tick(
    const std::vector<core::BetRecord>& today, const std::optional<std::string>& tick_message) {
    std::vector<std::string> lines;
    std::set<std::string> still_pending;
    for (const auto& r : today) {
        // The insert both tests and marks: second is true only for an id that was not known yet.
        if (known_.insert(r.id).second) own_.insert(r.id);
        if (r.status == core::BetStatus::PENDING) {
            still_pending.insert(r.id);
            continue;
        }
        // A settled bet is reported only if the previous look saw it pending. A bet pending before
        // the tick and won after it gives a line now, and none next time because it has left the
        // pending set.
        if (pending_.count(r.id) == 0) continue;
        // The prefix compared below ends with a space, so a message about issue 123 does not
        // silence issue 12.
        const bool own = own_.count(r.id) != 0;
        // The engine's settlement message of this issue said it already.
        if (own && tick_message && tick_message->starts_with("期号 " + r.issue + " ")) continue;
        lines.push_back("期号 " + r.issue + " 结算" +
                        (own ? "" : "（非本次运行的" + mode_label(r.bet_mode) + "投注）") + "：" +
                        std::string(core::value_of(r.status)) + " 盈亏" +
                        core::format_signed(r.profit_loss));
    }
    // Replaced rather than merged, so settled ids drop out and are not reported again.
    pending_ = std::move(still_pending);
    return lines;
}

std::vector<std::string> TerminalBooks::closing_summary(
    const std::vector<core::BetRecord>& today) const {
    // These point into today, so they are valid only while the caller's vector is.
    std::vector<const core::BetRecord*> own, others;
    for (const auto& record : today) {
        (own_.count(record.id) != 0 ? own : others).push_back(&record);
    }
    const std::string simulate(core::value_of(core::BetMode::SIMULATE));
    const std::string real(core::value_of(core::BetMode::REAL));
    // The simulated figures appear even when they are all zero; real ones are added only if the
    // run has such bets.
    std::vector<std::string> lines = {"本次运行：" + tally(simulate, own)};
    if (has_mode(own, real)) lines.back() += "；" + tally(real, own);
    std::string rest;
    for (const auto& mode : {real, simulate}) {
        if (!has_mode(others, mode)) continue;
        rest += (rest.empty() ? "" : "；") + tally(mode, others);
    }
    if (!rest.empty()) lines.push_back("今日其他投注（窗口或早先的运行，未计入上行）：" + rest);
    return lines;
}

}  // namespace zelmoro::app
