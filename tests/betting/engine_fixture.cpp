/*
 * Builds the world the betting engine tests run in: draw history served over loopback, a manual
 * clock standing at noon, a records store in a temporary folder and a scripted platform. The free
 * functions make matching issues, numbers and expert snapshots, and the fixture's set-up wires the
 * parts together in order: history server, its address in the environment, store, settings, then
 * engine. A test then makes a draw and ticks the engine with it.
 */
#include "engine_fixture.hpp"

#include <cstdio>

#include "core/json_value.hpp"

namespace zelmoro::testing {

namespace {
// The same day as the prefix in issue_of, so clock, issues and served draw times agree.
const core::TimePoint TEST_NOON = *core::parse_local_time("2026-05-01 12:00:00");
}

std::string issue_of(int n) {
    char text[32];
    // Pads to three digits: period 7 becomes "20260501007".
    std::snprintf(text, sizeof text, "20260501%03d", n);
    return text;
}

feeds::ExpertSnapshot armed_snapshot(const std::string& start_issue, std::vector<int> codes) {
    feeds::ExpertPlanRow hit;
    // The prefix keeps the finished row's issue distinct from the running plan's while still
    // naming it.
    hit.start_issue = "H" + start_issue;
    hit.end_issue = hit.start_issue;
    hit.pre_issue = hit.start_issue;
    hit.result = "中";
    hit.rank = 1;

    feeds::ExpertPlanRow active;
    active.start_issue = start_issue;
    active.pre_issue = start_issue;
    active.rank = 1;
    active.codes = codes;

    feeds::ExpertSnapshot snapshot;
    snapshot.user_id = 125;
    // The codes are moved only here, after the active row has taken its copy.
    snapshot.recommend_codes = std::move(codes);
    snapshot.active = active;
    snapshot.completed_rows = {hit};
    snapshot.recent_rows = {hit};
    // The counts are literals, not derived from the rows: 9 wins in 12 meet the minimum of 8, in
    // line with armed being set by hand.
    snapshot.first_period_wins_in_window = 9;
    snapshot.history_window = 12;
    snapshot.min_first_wins = 8;
    snapshot.armed = true;
    snapshot.message = "近12行第1期命中9行";
    return snapshot;
}

std::vector<int> draw_numbers(int n) {
    std::vector<int> numbers;
    // A step of 7 shares no factor with 10, so the ten positions get ten different codes. Period 1
    // starts 4, 1, 8.
    for (int pos = 0; pos < 10; ++pos) numbers.push_back((n * 3 + pos * 7) % 10 + 1);
    return numbers;
}

std::vector<int> numbers_with_first(int first) {
    std::vector<int> numbers{first};
    for (int code = 1; code <= 10; ++code) {
        // The other codes follow in ascending order. `first` must lie in 1 to 10, or the draw
        // would hold eleven numbers.
        if (code != first) numbers.push_back(code);
    }
    return numbers;
}

void serve_draw_history(LoopbackServer& server, int draws) {
    core::Json data = core::Json::array();
    // Newest first, counting down to period 1.
    for (int n = draws; n >= 1; --n) {
        std::string code;
        for (int value : draw_numbers(n)) {
            char part[4];
            std::snprintf(part, sizeof part, "%02d", value);
            // Joins two-digit codes with commas, so period 1 begins "04,01,08".
            code += (code.empty() ? "" : ",") + std::string(part);
        }
        char time[32];
        // One period a minute from midnight: period 40 is stamped 00:40:00, well before the
        // clock's noon.
        std::snprintf(time, sizeof time, "2026-05-01 %02d:%02d:00", (n / 60) % 24, n % 60);
        data.push_back(
            {{"preDrawIssue", issue_of(n)}, {"preDrawCode", code}, {"preDrawTime", time}});
    }
    const core::Json reply = {{"errorCode", 0}, {"result", {{"businessCode", 0}, {"data", data}}}};
    // Built once; sent uncompressed, as the draw-data service does.
    server.http().get("/pks/getPksHistoryList.do",
                      [body = reply.dump()](const http::Request&, http::Response& res) {
                          res.set_content(body, "application/json; charset=utf-8");
                      });
}

EngineFixture::EngineFixture()
    : clock_(std::make_shared<core::ManualClock>(TEST_NOON)),
      platform_(std::make_shared<ScriptedPlatform>()) {}

void EngineFixture::SetUp() {
    serve_draw_history(draw_service_, 40);
    draw_service_.start();
    // Set after the server has started and before the engine is made, so the engine's fetches go
    // to the loopback service.
    api_base_.emplace("ZELMORO_API_BASE", draw_service_.origin());
    store_ = std::make_shared<core::RecordsStore>(dir_.path() / "data", clock_);
    settings_.bet_strategy = "expert";
    settings_.bet_code_count = 3;
    settings_.martingale_amounts = {1, 2, 4};
    settings_.martingale_strategy = "lose";
    settings_.profit_target = 1000;
    settings_.loss_limit = 1000;
    settings_.request_timeout = 5;
    make_engine();
}

void EngineFixture::make_engine() {
    // Uses the current settings_ but keeps the same store, platform and clock, so a test can
    // change settings or imitate a restart with its records intact. The new engine is built before
    // the old one is destroyed.
    engine_ = std::make_unique<betting::AutoBetEngine>(settings_, platform_, store_, clock_);
}

core::CurrentDraw EngineFixture::draw(int last, std::vector<int> numbers,
                                      std::chrono::milliseconds left) const {
    core::CurrentDraw d;
    d.lottery_name = "极速赛车";
    d.last_issue = issue_of(last);
    d.next_issue = issue_of(last + 1);
    // At noon this is 11:59:30, and the default `left` puts the next opening at 12:00:30.
    d.last_open_time = core::format_local_time(clock_->now() - std::chrono::seconds(30));
    // Whole seconds on the wall clock, so the deadline is the clock plus `left` rounded down.
    d.next_open_time = core::format_local_time(clock_->now() + left);
    d.numbers = std::move(numbers);
    return d;
}

std::optional<std::string> EngineFixture::expert_tick(const core::CurrentDraw& d,
                                                      std::vector<int> codes) {
    // The plan starts at the draw's next issue, so the tick sees it in its first period.
    return engine_->tick(d, armed_snapshot(d.next_issue, std::move(codes)));
}

std::vector<core::BetRecord> EngineFixture::records() const {
    return store_->load_records(std::nullopt, false);
}

void EngineFixture::add_record(const core::BetRecord& record) const {
    // A failure ends only this helper; the calling test continues.
    ASSERT_TRUE(store_->add_record(record).ok());
}

core::BetRecord EngineFixture::pending(const std::string& issue, std::vector<int> codes,
                                       double unit, double odds, int position) const {
    auto record = core::create_demo_record(issue, position, "冠军", static_cast<int>(codes.size()),
                                           codes, unit, *clock_);
    record.odds = odds;
    return record;
}

}  // namespace zelmoro::testing
