#include "betting/settlement.hpp"

#include <algorithm>
#include <map>

#include "core/numbers.hpp"

namespace zelmoro::betting {

using core::BetRecord;
using core::BetStatus;

namespace {

struct Verdict {
    int winning = 0;
    bool won = false;
    double odds = 0.0;  // for a record that holds none
};

}  // namespace

const SettledBet* IssueSettlement::steering() const {
    const auto found = std::find_if(settled.begin(), settled.end(),
                                    [](const SettledBet& bet) { return bet.steers_run; });
    return found != settled.end() ? &*found : nullptr;
}

IssueSettlement settle_issue(core::RecordsStore& store, const IssueToSettle& due) {
    const auto is_due = [&](const BetRecord& r) {
        // The status first: most of a day is settled, and telling issues apart compares text.
        return r.status == BetStatus::PENDING && r.issue == due.issue && !r.unconfirmed &&
               r.position >= 1 && static_cast<std::size_t>(r.position) <= due.numbers.size() &&
               due.belongs(r);
    };
    std::vector<BetRecord> found;
    store.read_records(due.day, [&](std::span<const BetRecord> records) {
        std::copy_if(records.begin(), records.end(), std::back_inserter(found), is_due);
    });
    IssueSettlement outcome;
    if (found.empty()) {
        outcome.kind = IssueSettlement::NOTHING_DUE;
        return outcome;
    }
    // Outside the store's lock: the platform client may be slow to answer, and the window's
    // listing must not wait for it.
    std::map<std::string, Verdict> verdicts;
    for (const auto& record : found) {
        Verdict v;
        v.winning = due.numbers[static_cast<std::size_t>(record.position) - 1];
        v.won =
            std::find(record.codes.begin(), record.codes.end(), v.winning) != record.codes.end();
        if (record.odds <= 0) {
            v.odds = due.odds(record, v.won ? std::optional<int>(v.winning) : std::nullopt);
        }
        verdicts.emplace(record.id, v);
    }

    // One read-change-write under the store's lock, so no record added or deleted meanwhile is
    // lost; a record that appeared meanwhile waits for the next look.
    std::vector<SettledBet> settled;
    int newest_winning = 0;
    const auto saved = store.edit_records(due.day, [&](std::span<BetRecord> records) {
        for (auto& record : records) {
            // Most of a day is settled already: the cheap test before the look-up by id.
            if (!is_due(record)) {
                continue;
            }
            const auto verdict = verdicts.find(record.id);
            if (verdict == verdicts.end()) {
                continue;
            }
            const Verdict& v = verdict->second;
            if (record.odds <= 0) {
                record.odds = v.odds;
            }
            if (v.won) {
                record.status = BetStatus::WON;
                record.win_amount = core::round_to(record.unit_amount * record.odds, 2);
                record.profit_loss = core::round_to(record.win_amount - record.amount, 2);
            } else {
                record.status = BetStatus::LOST;
                record.win_amount = 0.0;
                record.profit_loss = core::round_to(-record.amount, 2);
            }
            const bool steers = due.steers_run(record);
            if (!steers) {
                record.remark += LATE_SETTLEMENT_NOTE;
            }
            if (settled.empty()) {
                newest_winning = v.winning;
            }
            settled.push_back(
                {record.id, record.issue, record.bet_mode, v.won, record.profit_loss, steers});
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
    const SettledBet& newest = settled.front();
    outcome.kind = IssueSettlement::SETTLED;
    outcome.message = "期号 " + due.issue + " 开奖 " + std::to_string(newest_winning) + " → " +
                      (newest.won ? "中" : "未中") + " 盈亏" +
                      core::format_signed(newest.profit_loss);
    outcome.settled = std::move(settled);
    return outcome;
}

}  // namespace zelmoro::betting
