// The run's state file: what it keeps, and how leniently it is read.
#include <gtest/gtest.h>

#include "betting/run_state.hpp"
#include "core/files.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::testing {
namespace {

using betting::RunState;
using betting::RunStateStore;

// Builds a state whose two ladder steps and five top-level issues all differ from one another, so
// a store that mixed two of them up would fail the equality checks below. A field added to
// RunState needs a value here other than its default, or its round trip goes untested.
RunState full_state() {
    RunState state;
    state.lottery = "10037";
    state.mode = core::BetMode::REAL;
    state.simulate_step = 3;
    state.real_step = 1;
    state.last_bet_issue = "P102";
    state.last_bet_feed_issue = "20260501102";
    state.last_settled_issue = "20260501101";
    state.session_fail_issue = "20260501099";
    state.period_fail_issue = "20260501098";
    state.loss_streak = 2;
    state.guard_stop =
        betting::GuardStop{betting::Guard::DRAWDOWN, *core::parse_local_time("2026-05-01 12:00:00"),
                           "回撤保护：已停止"};
    auto& plan = state.ai_plan;
    plan.codes = std::vector<int>{1, 4, 7};
    plan.inference_message = "AI推理";
    plan.periods_used = 1;
    plan.plan_start_issue = "20260501101";
    plan.last_infer_issue = "20260501100";
    plan.last_infer_codes = std::vector<int>{1, 4, 7};
    plan.batch_fail_streak = 2;
    plan.need_new_plan = false;
    return state;
}

TEST(RunStateFile, KeepsEveryFieldAndSavesOnlyWhatChanged) {
    TempDir dir;
    const auto file = dir.path() / "data" / betting::RUN_STATE_FILE;
    {
        RunStateStore store(file);
        // With no file yet, load gives nothing and is not an error.
        EXPECT_FALSE(store.load());
        ASSERT_TRUE(store.save(full_state()).ok());
    }
    // A second store on the same path shares no memory with the first, so equality here means the
    // state went through the disk.
    RunStateStore reopened(file);
    EXPECT_EQ(reopened.load(), full_state());

    // An unchanged state is not written again.
    std::filesystem::remove(file);
    // The store compares with what it loaded, so this save reports success without writing.
    // Removing the file first is what makes the skipped write visible.
    ASSERT_TRUE(reopened.save(full_state()).ok());
    EXPECT_FALSE(std::filesystem::exists(file));

    // Memory only, for a replay: nothing reaches a folder.
    RunStateStore in_memory(std::nullopt);
    ASSERT_TRUE(in_memory.save(full_state()).ok());
    EXPECT_EQ(in_memory.load(), full_state());
}

TEST(RunStateFile, ReadsLeniently) {
    // Text that is no JSON object gives no state at all. An object gives a state in which each
    // unusable value falls back alone: the step -4, `true` as a count and the unknown guard are
    // all dropped for the defaults.
    const struct {
        const char* name;
        const char* text;
        std::optional<RunState> read;
    } cases[] = {
        {"not JSON", "{\"ladder_steps\":", std::nullopt},
        {"not an object", "[1, 2]", std::nullopt},
        {"wrong types keep their defaults",
         R"({"mode":"neither","ladder_steps":{"real":"x","simulate":-4},"loss_streak":true,
             "guard_stop":{"guard":"unknown","at":"2026-05-01 12:00:00"},"ai_plan":7})",
         RunState{}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const auto file = dir.path() / (std::string(c.name) + ".json");
        ASSERT_TRUE(core::write_file_atomically(file, c.text).ok());
        EXPECT_EQ(RunStateStore(file).load(), c.read) << c.name;
    }
}

}  // namespace
}  // namespace zelmoro::testing
