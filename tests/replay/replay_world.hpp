#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "replay/replay_runner.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::testing {

// The test day: 2026-05-01, draws one minute apart from 12:00:00, issues 20260501001...
inline constexpr const char* REPLAY_DAY = "2026-05-01";
std::string day_issue(int n);

// One finished row of an expert's table: a one-period plan at issue n.
struct TableRow {
    int issue = 0;
    std::vector<int> codes;
    bool hit = false;
};

// A draw-data service on loopback that serves the test day (champion numbers as given, the
// other positions filled in) and, for every expert, the given table; every other day is empty.
// The replay's data folder is a temporary one and its wall clock stands on 2026-05-03.
class ReplayWorld {
public:
    ReplayWorld(std::vector<int> champions, std::vector<TableRow> table = {});

    replay::ReplayEnvironment environment() const;
    replay::ReplayRequest request(std::vector<replay::SettingsSet> sets) const;
    // Requests the service has answered for day histories.
    std::size_t history_requests() const;

    TempDir data;
    LoopbackServer service;

private:
    std::optional<ScopedEnv> api_base_;
    std::shared_ptr<core::ManualClock> clock_;
};

// The records of a replay's set as its folder holds them, in bet-time order.
std::vector<core::BetRecord> set_records(const replay::ReplayResult& result, std::size_t set);

// Settings of a replay test: champion position, 3 codes, ladder 1,2,4 on a loss, odds 9.8,
// targets out of reach.
core::AppSettings replay_settings(const std::string& strategy);

}  // namespace zelmoro::testing
