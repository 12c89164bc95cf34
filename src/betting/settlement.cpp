#include "betting/settlement.hpp"

#include <algorithm>

#include "core/numbers.hpp"

namespace zelmoro::betting {

using core::BetRecord;
using core::BetStatus;

IssueSettlement settle_issue(core::RecordsStore& store, const IssueToSettle& due) {
    const auto is_due = [&](const BetRecord& r) {
        // The status first: most of a day is settled, and telling issues apart compares text.
        return r.status == BetStatus::PENDING && r.issue == due.issue && due.belongs(r);
    };
    IssueSettlement outcome;
    const auto newest = store.read_records(
        due.day, [&](std::span<const BetRecord> records) -> std::optional<BetRecord> {
            const auto found = std::find_if(records.begin(), records.end(), is_due);
            if (found == records.end()) return std::nullopt;
            return *found;
        });
    if (!newest || newest->position < 1 ||
        static_cast<std::size_t>(newest->position) > due.numbers.size()) {
        outcome.kind = IssueSettlement::NOTHING_DUE;
        return outcome;
    }
    outcome.steers_run = due.steers_run(*newest);
    outcome.winning = due.numbers[static_cast<std::size_t>(newest->position) - 1];
    outcome.won = std::find(newest->codes.begin(), newest->codes.end(), outcome.winning) !=
                  newest->codes.end();
    // Outside the store's lock: the platform client may be slow to answer, and the window's
    // listing must not wait for it.
    const double odds =
        due.odds(*newest, outcome.won ? std::optional<int>(outcome.winning) : std::nullopt);

    // One read-change-write under the store's lock, so no record added or deleted meanwhile is
    // lost. Every pending record of the issue takes the outcome decided above, with its own
    // stake.
    std::vector<SettledBet> settled;
    const auto saved = store.update_records(due.day, [&](std::span<BetRecord> records) {
        for (auto& record : records) {
            if (!is_due(record)) {
                continue;
            }
            if (record.odds <= 0) {
                record.odds = odds;
            }
            if (outcome.won) {
                record.status = BetStatus::WON;
                record.win_amount = core::round_to(record.unit_amount * record.odds, 2);
                record.profit_loss = core::round_to(record.win_amount - record.amount, 2);
            } else {
                record.status = BetStatus::LOST;
                record.win_amount = 0.0;
                record.profit_loss = core::round_to(-record.amount, 2);
            }
            if (!outcome.steers_run) {
                record.remark += LATE_SETTLEMENT_NOTE;
            }
            settled.push_back(
                {record.id, record.issue, record.bet_mode, outcome.won, record.profit_loss});
        }
        return !settled.empty();
    });
    if (settled.empty()) {
        outcome.kind = IssueSettlement::UNCHANGED;
        return outcome;
    }
    // A file that cannot be written leaves the issue unsettled; the next tick tries again.
    if (!saved.ok()) {
        outcome.kind = IssueSettlement::UNCHANGED;
        outcome.write_error = saved.error();
        return outcome;
    }
    outcome.kind = IssueSettlement::SETTLED;
    outcome.message = "期号 " + due.issue + " 开奖 " + std::to_string(outcome.winning) + " → " +
                      (outcome.won ? "中" : "未中") + " 盈亏" +
                      core::format_signed(settled.front().profit_loss);
    outcome.settled = std::move(settled);
    return outcome;
}

}  // namespace zelmoro::betting
