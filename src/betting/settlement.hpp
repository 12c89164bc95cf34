#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/models.hpp"
#include "core/records_store.hpp"

// Settling the pending records of one drawn issue in one day file: the read, the outcome, the
// odds and the write, with one event per record settled.
namespace zelmoro::betting {

// Said on a record settled without steering the run (its run stopped or moved past its draw).
inline constexpr const char* LATE_SETTLEMENT_NOTE = "|补结算：按已公布开奖结算，不计入倍投与策略";

// One record that reached its result.
struct SettledBet {
    std::string record_id;
    std::string issue;
    std::string bet_mode;
    bool won = false;
    double profit_loss = 0.0;
};

struct IssueSettlement {
    enum Kind {
        // No pending record of the issue, or one the draw cannot settle (a position beyond it).
        NOTHING_DUE,
        // Settled or deleted meanwhile, or the file could not be written: try again later.
        UNCHANGED,
        SETTLED,
    } kind = UNCHANGED;
    bool won = false;
    // The bets moved the run's ladder and strategies (not marked as settled late).
    bool steers_run = false;
    int winning = 0;
    // The status line's text for the issue.
    std::string message;
    // Why the write failed, when it did.
    std::optional<std::string> write_error;
    // Newest first, as in the file.
    std::vector<SettledBet> settled;
};

struct IssueToSettle {
    core::Day day;
    std::string issue;
    // Which pending records of the issue are this draw's (the lottery they were bet on).
    std::function<bool(const core::BetRecord&)> belongs;
    std::vector<int> numbers;
    // Whether the newest record's outcome steers the run; otherwise the records carry the late
    // note.
    std::function<bool(const core::BetRecord& newest)> steers_run;
    // Odds for records that hold none: the newest record's position and codes, the winning
    // code first when won. Asked outside the store's lock.
    std::function<double(const core::BetRecord& newest, std::optional<int> winning)> odds;
};

IssueSettlement settle_issue(core::RecordsStore& store, const IssueToSettle& due);

}  // namespace zelmoro::betting
