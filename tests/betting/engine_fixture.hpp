#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "betting/auto_bet_engine.hpp"
#include "core/clock.hpp"
#include "core/records_store.hpp"
#include "scripted_platform.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::testing {

// Issue text of period n of the test day.
std::string issue_of(int n);

// An armed snapshot whose running plan starts at `start_issue` in its first period, whose
// newest finished row is a first-period hit named after that issue (so a pause after a loss
// lifts at the next period).
feeds::ExpertSnapshot armed_snapshot(const std::string& start_issue, std::vector<int> codes);

// The numbers drawn in period n of the test day.
std::vector<int> draw_numbers(int n);

// A draw whose position 1 shows `first`; the rest never matters for a position-1 bet.
std::vector<int> numbers_with_first(int first);

// Today's draws served as the draw-data service would, so the engine's history fetches and the
// code choice run on real replies.
void serve_draw_history(LoopbackServer& server, int draws);

// An engine on a temporary data folder, a manual clock, a scripted platform and a loopback
// draw-data service.
class EngineFixture : public ::testing::Test {
protected:
    EngineFixture();

    void SetUp() override;

    core::CurrentDraw draw(int last, std::vector<int> numbers,
                           std::chrono::milliseconds left = std::chrono::seconds(30)) const;
    // Ticks the expert strategy on `draw`, passing a snapshot armed for its next issue.
    std::optional<std::string> expert_tick(const core::CurrentDraw& d,
                                           std::vector<int> codes = {2, 5, 8});
    std::vector<core::BetRecord> records() const;
    void add_record(const core::BetRecord& record) const;
    core::BetRecord pending(const std::string& issue, std::vector<int> codes, double unit,
                            double odds = 0.0, int position = 1) const;
    void make_engine();

    TempDir dir_;
    LoopbackServer draw_service_;
    std::optional<ScopedEnv> api_base_;
    std::shared_ptr<core::ManualClock> clock_;
    std::shared_ptr<core::RecordsStore> store_;
    std::shared_ptr<ScriptedPlatform> platform_;
    core::AppSettings settings_;
    std::unique_ptr<betting::AutoBetEngine> engine_;
};

}  // namespace zelmoro::testing
