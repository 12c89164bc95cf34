/*
 * Builds the world the replay tests run in. The constructor turns champion numbers and an expert
 * table into JSON once, registers two routes that serve it, starts the service and only then
 * points the API base variable at it. environment() and request() supply what a ReplayRunner
 * needs, so a run fetches from these routes and writes under the world's data folder. Afterwards
 * set_records() reads a run's bets back from disk and history_requests() tells how often day
 * histories were fetched.
 */
#include "replay_world.hpp"

#include <cstdio>

#include "core/json_value.hpp"
#include "replay/replay_store.hpp"

namespace zelmoro::testing {
namespace {

// Both codes are 0 around every payload, even the empty list for another day.
core::Json envelope(core::Json data) {
    return {{"errorCode", 0}, {"result", {{"businessCode", 0}, {"data", std::move(data)}}}};
}

// Draw 1 falls at 12:00:00, draw 8 at 12:07:00; past n = 60 the minutes would no longer form a
// valid time.
std::string draw_time(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%s 12:%02d:00", REPLAY_DAY, n - 1);
    return text;
}

// Champion 5 gives 5,1,2,3,4,6,7,8,9,10. Skipping the champion advances value but not pos, so a
// champion from 1 to 10 leaves ten distinct numbers.
std::string draw_code(int champion) {
    std::string code = std::to_string(champion);
    for (int pos = 1, value = 1; pos < 10; ++value) {
        if (value == champion) continue;
        code += "," + std::to_string(value);
        ++pos;
    }
    return code;
}

}  // namespace

std::string day_issue(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "20260501%03d", n);
    return text;
}

ReplayWorld::ReplayWorld(std::vector<int> champions, std::vector<TableRow> table)
    : clock_(std::make_shared<core::ManualClock>(*core::parse_local_time("2026-05-03 09:00:00"))) {
    core::Json draws = core::Json::array();
    // Counts down so that the newest draw comes first; draw n takes champions[n - 1].
    for (int n = static_cast<int>(champions.size()); n >= 1; --n) {
        draws.push_back({{"preDrawIssue", day_issue(n)},
                         {"preDrawCode", draw_code(champions[static_cast<std::size_t>(n) - 1])},
                         {"preDrawTime", draw_time(n)}});
    }
    // The handler keeps its own copy of the draws, since it runs after this constructor has
    // returned.
    service.http().get("/pks/getPksHistoryList.do", [draws](const auto& req, auto& res) {
        const bool served = req.get_param_value("date") == REPLAY_DAY;
        res.set_content(core::dump_json_compact(envelope(served ? draws : core::Json::array())),
                        "application/json");
    });
    core::Json list = core::Json::array();
    // Rows are given oldest first and served newest first.
    for (auto row = table.rbegin(); row != table.rend(); ++row) {
        std::string codes;
        for (int c : row->codes) codes += (codes.empty() ? "" : ",") + std::to_string(c);
        list.push_back({{"startDrawIssue", day_issue(row->issue)},
                        {"endDrawIssue", day_issue(row->issue)},
                        {"preDrawIssue", day_issue(row->issue)},
                        {"result", row->hit ? "中" : "错"},
                        {"rank", row->hit ? 1 : 0},
                        {"recommendCode", codes}});
    }
    const core::Json detail = {{"head", {{"userName", "测试专家"}, {"recommendCode", ""}}},
                               {"list", list}};
    service.http().get("/expertsRecommend/detail.do", [detail](const auto&, auto& res) {
        res.set_content(core::dump_json_compact(envelope(detail)), "application/json");
    });
    service.start();
    // Has to follow start(), as the service's origin goes into the variable.
    api_base_.emplace("ZELMORO_API_BASE", service.origin());
}

replay::ReplayEnvironment ReplayWorld::environment() const {
    auto env = replay::ReplayEnvironment::live(data.path(), 5.0);
    env.clock = clock_;
    return env;
}

replay::ReplayRequest ReplayWorld::request(std::vector<replay::SettingsSet> sets) const {
    const auto day = *core::parse_day(REPLAY_DAY);
    return {.lot_code = "10037", .from = day, .to = day, .sets = std::move(sets)};
}

std::size_t ReplayWorld::history_requests() const {
    std::size_t count = 0;
    for (const auto& r : service.requests()) count += r.path == "/pks/getPksHistoryList.do";
    return count;
}

std::vector<core::BetRecord> set_records(const replay::ReplayResult& result, std::size_t set) {
    std::vector<core::BetRecord> records;
    // The store's root is the parent of the replay's own folder.
    replay::for_each_set_day(
        replay::ReplayStore(result.folder.parent_path()).set_folder(result.replay_id, set),
        [&](const std::vector<core::BetRecord>& day) {
            records.insert(records.end(), day.begin(), day.end());
        });
    return records;
}

core::AppSettings replay_settings(const std::string& strategy) {
    core::AppSettings s;
    s.lot_code = "10037";
    s.bet_strategy = strategy;
    s.bet_position = 1;
    s.bet_code_count = 3;
    s.martingale_amounts = {1, 2, 4};
    s.martingale_strategy = "lose";
    s.default_odds = 9.8;
    s.profit_target = 1000;
    s.loss_limit = 1000;
    s.expert_history_rows = 1;
    s.expert_min_first_wins = 0;
    return s;
}

}  // namespace zelmoro::testing
