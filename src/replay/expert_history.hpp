#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue.hpp"
#include "core/json_value.hpp"
#include "feeds/expert_feed.hpp"

namespace zelmoro::replay {

// An expert's plan table as fetched now, turned back into the table the service served at an
// earlier period: later plans not yet there, plans finished since then still running. The
// service keeps only recent plans, so only recent periods can be rebuilt.
class ExpertHistory {
public:
    ExpertHistory(const core::Json& data, int user_id, const core::LotteryDefinition& lottery);

    // The first period whose rebuilt table holds `history_rows` finished plans: the gate sees
    // what it saw live from there on. Absent when the table is too short for that.
    std::optional<std::string> first_full_period(int history_rows) const;

    // The snapshot the engine would have loaded while `next_issue` was the coming period.
    feeds::ExpertSnapshot snapshot_at(const std::string& next_issue, int history_rows,
                                      int min_first_wins) const;

private:
    struct Row {
        core::Json item;
        std::int64_t start = 0;
        // The issue at which a finished plan ended; absent while it runs.
        std::optional<std::int64_t> ended;
    };

    std::string user_name_;
    int user_id_;
    const core::LotteryDefinition* lottery_;
    std::vector<Row> rows_;  // newest first, as served
};

// Issues as whole numbers; the sandbox's and the service's issues grow with time.
std::optional<std::int64_t> issue_number(const std::string& issue);

}  // namespace zelmoro::replay
