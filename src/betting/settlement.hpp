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
    // Its outcome moves the run's ladder and strategies.
    bool steers_run = false;
};

struct IssueSettlement {
    enum Kind {
        // No pending record of the issue, or only ones the draw cannot settle (a position
        // beyond its numbers).
        NOTHING_DUE,
        // Settled or deleted meanwhile, or the file could not be written: try again later.
        UNCHANGED,
        SETTLED,
    } kind = UNCHANGED;
    // The status line's text for the issue, from the newest record settled.
    std::string message;
    // Why the write failed, when it did.
    std::optional<std::string> write_error;
    // Newest first, as in the file.
    std::vector<SettledBet> settled;

    // The newest settled record that steers the run; absent when none does.
    const SettledBet* steering() const;
};

struct IssueToSettle {
    core::Day day;
    std::string issue;
    // Which pending records of the issue this draw settles (the lottery they were bet on).
    std::function<bool(const core::BetRecord&)> belongs;
    std::vector<int> numbers;
    // Whether a record's outcome steers the run; the others carry the late note.
    std::function<bool(const core::BetRecord&)> steers_run;
    // Odds for a record that holds none, the winning code first when it won. Asked outside
    // the store's lock.
    std::function<double(const core::BetRecord&, std::optional<int> winning)> odds;
};

// Each record is settled by its own position and codes. A record whose bet the platform has
// not confirmed yet is left alone.
IssueSettlement settle_issue(core::RecordsStore& store, const IssueToSettle& due);

}  // namespace zelmoro::betting
