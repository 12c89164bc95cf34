// Code adjustment and plan inference through the sandbox's chat service and its faults.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "ai/code_adjustment.hpp"
#include "ai/plan_inference.hpp"
#include "support/http_fetch.hpp"
#include "support/loopback_server.hpp"
#ifdef _WIN32
#include "support/linux_side_sandbox.hpp"
#else
#include "support/sandbox_process.hpp"
#endif
#include "support/temp_dir.hpp"
#include "worked_example.hpp"

namespace zelmoro::ai {
namespace {

using zelmoro::testing::ScopedEnv;

#ifdef _WIN32
// The test script's, on the Linux side: a Windows program cannot start a Linux one.
using ChatSandbox = zelmoro::testing::LinuxSideSandbox;
#else
using ChatSandbox = zelmoro::testing::SandboxProcess;
#endif

// The key the sandbox's chat service accepts by default.
constexpr const char* SANDBOX_CHAT_KEY = "sk-sandbox-chat";

// Runs the code adjustment and plan inference calls against one sandbox chat service shared by the
// whole suite, and checks the codes and message each call returns. A test may queue a fault
// through the admin route, then calls reduce, expand or infer, which reach the service through the
// environment variable set at suite start. Queued faults live in the sandbox process, not in the
// test object, so set-up clears them before each test. The last test does without the sandbox: it
// records request bodies on its own loopback server to compare temperatures.
class SandboxChat : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sandbox_ = new ChatSandbox();
        // The sandbox has to exist first, because the variable's value is its origin.
        env_ = new ScopedEnv("ZELMORO_CHAT_API_BASE", sandbox_->origin("chat-completion"));
    }
    static void TearDownTestSuite() {
        // Deleted in reverse order of creation, so the variable's scope ends before the sandbox it
        // points to goes away.
        delete env_;
        delete sandbox_;
    }
    // A fault left over from a test that stopped early would otherwise hit the next test's first
    // request. If clearing fails, the fatal failure in set-up makes GoogleTest skip the test body.
    void SetUp() override { clear_faults(); }

    static std::optional<zelmoro::testing::http::Reply> admin(const std::string& method,
                                                              const std::string& body = {}) {
        return zelmoro::testing::http::fetch(sandbox_->origin("chat-completion"), method,
                                             "/__admin/faults",
                                             {{"Content-Type", "application/json"}}, body);
    }
    // An ASSERT here returns only from this helper. The calling test carries on, so a fault that
    // could not be queued is usually followed by a second failure on the message.
    static void queue_fault(const std::string& kind, int count = 1, int delay_ms = 3000) {
        const core::Json body = {{"kind", kind}, {"count", count}, {"delay_ms", delay_ms}};
        const auto result = admin("POST", core::dump_json_compact(body));
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << kind;
    }
    static void clear_faults() {
        const auto result = admin("DELETE");
        ASSERT_TRUE(result);
    }

    // Five plan codes against a target of three select the reducing path. A fail_streak of 2 or
    // the mode "retry" switches to the other-way wording, and the key and timeout can be varied to
    // provoke a failure.
    CodeChoice reduce(int fail_streak = 0, const std::string& mode = "normal",
                      const std::string& key = SANDBOX_CHAT_KEY, double timeout = 30.0) {
        return adjust_bet_codes({.plan_codes = {1, 3, 6, 7, 8},
                                 .target_count = 3,
                                 .position = 1,
                                 .draw_history = draws_,
                                 .api_key = key,
                                 .timeout = timeout,
                                 .fail_streak = fail_streak,
                                 .strategy_mode = mode});
    }
    // The target of four exceeds the two plan codes, so this takes the path that adds codes and
    // keeps 7 and 8.
    CodeChoice expand(int fail_streak = 0) {
        return adjust_bet_codes({.plan_codes = {7, 8},
                                 .target_count = 4,
                                 .position = 1,
                                 .draw_history = draws_,
                                 .api_key = SANDBOX_CHAT_KEY,
                                 .fail_streak = fail_streak});
    }
    // No plan codes are passed, since inference picks all five itself. PlanInferenceRows repeats
    // this next_issue when it works out the expected fallback, so the two literals must stay
    // equal.
    CodeChoice infer(int fail_streak = 0, double timeout = 30.0) {
        return infer_ai_plan_codes({.target_count = 5,
                                    .position = 1,
                                    .draw_history = draws_,
                                    .api_key = SANDBOX_CHAT_KEY,
                                    .timeout = timeout,
                                    .fail_streak = fail_streak,
                                    .next_issue = "20240101001"});
    }

    // Static because the suite hooks are static and GoogleTest builds a new fixture object for
    // each test.
    static ChatSandbox* sandbox_;
    static ScopedEnv* env_;
    const std::vector<core::DrawRecord> draws_ = testing::worked_example_draws();
};

ChatSandbox* SandboxChat::sandbox_ = nullptr;
ScopedEnv* SandboxChat::env_ = nullptr;

TEST_F(SandboxChat, ValidAdjustments) {
    // The service keeps the statistical hint; the merge keeps the ordinary keep set even when
    // the other-way hint (7, 3, 8) was followed.
    struct Case {
        const char* name;
        CodeChoice choice;
        std::vector<int> codes;
        std::string message;
    };
    // All five calls run while this array is initialised, before the first check. In the messages,
    // "5→3码" is plan size to target and "近6期" the six draws; a streak of 2 adds "连错2期", while
    // "retry" with no streak changes the wording alone.
    const Case cases[] = {
        {"reduce", reduce(), {8, 7, 6}, "AI杀码 5→3码(近6期)：保留统计强势号"},
        {"reduce after two misses",
         reduce(2),
         {8, 7, 6},
         "AI换思路杀码 5→3码(近6期)·连错2期：保留统计强势号"},
        {"reduce forced retry",
         reduce(0, "retry"),
         {8, 7, 6},
         "AI换思路杀码 5→3码(近6期)：保留统计强势号"},
        {"expand", expand(), {7, 8, 1, 6}, "AI补码 2→4码(近6期)：补入走势较强号"},
        {"expand after three misses",
         expand(3),
         {7, 8, 6, 1},
         "AI换思路补码 2→4码(近6期)·连错3期：补入走势较强号"},
    };
    for (const auto& c : cases) {
        // Order counts: both expand rows hold 1, 6, 7 and 8 and differ only in which added code
        // comes first.
        EXPECT_EQ(c.choice.codes, c.codes) << c.name;
        EXPECT_EQ(c.choice.message, c.message) << c.name;
    }
}

TEST_F(SandboxChat, AdjustmentFaults) {
    struct Case {
        std::string fault;
        std::string outcome;  // "失败", "结果无效" or a success message
    };
    // "失败" rows give no usable answer, "结果无效" rows give an answer whose codes are rejected, and
    // the last two wrap a good answer in extra text that must still be accepted.
    const Case cases[] = {
        {"http_401", "失败"},
        {"http_429", "失败"},
        {"http_500", "失败"},
        {"error_member", "失败"},
        {"empty_choices", "失败"},
        {"bare_array", "失败"},
        {"two_objects", "失败"},
        {"invalid_json", "失败"},
        {"wrong_count", "结果无效"},
        {"out_of_range", "结果无效"},
        {"repeated", "结果无效"},
        {"prose", "AI杀码 5→3码(近6期)：保留统计强势号"},
        {"fenced", "AI杀码 5→3码(近6期)：保留统计强势号"},
    };
    for (const auto& c : cases) {
        queue_fault(c.fault);
        const CodeChoice choice = reduce();
        // The statistical fallback and the accepted reply both give 8, 7, 6 here, so only the
        // message below shows which one was used.
        EXPECT_EQ(choice.codes, (std::vector<int>{8, 7, 6})) << c.fault;
        // The two short outcomes are expanded into the full fallback text, for example
        // "AI杀码失败，按近6期统计回退"; a success message is compared as it stands.
        const std::string expected = c.outcome == "失败" || c.outcome == "结果无效"
                                         ? "AI杀码" + c.outcome + "，按近6期统计回退"
                                         : c.outcome;
        EXPECT_EQ(choice.message, expected) << c.fault;
    }
    // Other-way mode falls back to the other-way pick.
    queue_fault("wrong_count");
    // A streak of 2 makes the fallback 7, 3, 8 instead of 8, 7, 6, which proves that the mode
    // reaches the fallback and not just the prompt.
    const CodeChoice alt = reduce(2);
    EXPECT_EQ(alt.codes, (std::vector<int>{7, 3, 8}));
    EXPECT_EQ(alt.message, "AI换思路杀码结果无效，按近6期统计回退");
    queue_fault("wrong_count");
    EXPECT_EQ(expand().message, "AI补码结果无效，按近6期统计回退");
    queue_fault("http_500");
    EXPECT_EQ(expand(2).message, "AI换思路补码失败，按近6期统计回退");
}

TEST_F(SandboxChat, WrongKeyAndSlowReplyFallBack) {
    EXPECT_EQ(reduce(0, "normal", "sk-wrong").message, "AI杀码失败，按近6期统计回退");
    queue_fault("slow", 1, 5000);
    // The reply is delayed 5000 ms against a timeout of 1.0 second, so the call must give up
    // first; the default of 30 seconds would wait it out.
    const CodeChoice slow = reduce(0, "normal", SANDBOX_CHAT_KEY, 1.0);
    EXPECT_EQ(slow.message, "AI杀码失败，按近6期统计回退");
    EXPECT_EQ(slow.codes, (std::vector<int>{8, 7, 6}));
}

TEST_F(SandboxChat, PlanInferenceRows) {
    // Built from the same draws and position that infer passes, so the fallback codes can be
    // recomputed below.
    const HistoryAnalysis analysis =
        _build_history_analysis(draws_, 1, {}, 30, 1, 10, 10, &core::POSITION_NAMES);
    const CodeChoice fine = infer();
    EXPECT_EQ(fine.codes, (std::vector<int>{1, 6, 7, 8, 9}));  // the "freq" hint, ascending
    EXPECT_EQ(fine.message, "AI综合推理5码(近6期)：综合走势推理");
    EXPECT_EQ(infer(1).message, "AI调整推理5码(近6期)·调整思路：综合走势推理");
    const CodeChoice retry = infer(2);
    EXPECT_EQ(retry.codes, (std::vector<int>{3, 7, 8, 9, 10}));  // the "retry" hint, ascending
    EXPECT_EQ(retry.message, "AI换思路推理5码(近6期)·连错2期换思路：综合走势推理");

    struct Case {
        std::string fault;
        int fail_streak;
        std::string message;
    };
    // Streaks 0, 1 and 2 select the wordings 综合, 调整 and 换思路. Only streak 2 also adds its count to
    // the end of the fallback message.
    const Case cases[] = {
        {"http_429", 0, "AI综合推理失败，按近6期统计回退"},
        {"empty_choices", 2, "AI换思路推理失败，按近6期统计回退·连错2期"},
        {"wrong_count", 0, "AI综合结果无效，按近6期统计回退"},
        {"out_of_range", 1, "AI调整结果无效，按近6期统计回退"},
        {"repeated", 2, "AI换思路结果无效，按近6期统计回退·连错2期"},
    };
    for (const auto& c : cases) {
        queue_fault(c.fault);
        const CodeChoice choice = infer(c.fail_streak);
        EXPECT_EQ(choice.message, c.message) << c.fault;
        // The profile depends on the streak and the issue, so the expected codes are computed for
        // each row rather than written out.
        const std::string profile = _resolve_infer_profile(c.fail_streak, "normal", "20240101001");
        EXPECT_EQ(choice.codes, _stat_pick_codes(5, analysis, profile)) << c.fault;
    }
}

// Which temperature each decision sends, seen by a recording server.
TEST(ChatTemperatures, FollowTheDecision) {
    zelmoro::testing::LoopbackServer server;
    std::mutex mutex;
    std::vector<std::string> bodies;
    server.http().post("/chat/completions", [&](const zelmoro::testing::http::Request& req,
                                                zelmoro::testing::http::Response& res) {
        {
            // The handler runs on the server's side while the test thread makes the calls, so the
            // shared vector is guarded.
            const std::lock_guard lock(mutex);
            bodies.push_back(req.body);
        }
        // Five distinct codes satisfy every call below, since each asks for five and the
        // adjustment's plan of 1 to 6 contains them all.
        res.set_content(R"({"choices":[{"message":{"content":"{\"codes\":[1,2,3,4,5]}"}}]})",
                        "application/json");
    });
    server.start();
    const ScopedEnv env("ZELMORO_CHAT_API_BASE", server.origin());
    const auto draws = testing::worked_example_draws();
    // This call must come first: its body is index 0, matched with "0.2", and streaks 0, 1 and 2
    // follow as "0.32", "0.38" and "0.55".
    adjust_bet_codes({.plan_codes = {1, 2, 3, 4, 5, 6},
                      .target_count = 5,
                      .draw_history = draws,
                      .api_key = "k"});
    for (int streak : {0, 1, 2}) {
        infer_ai_plan_codes({.target_count = 5,
                             .draw_history = draws,
                             .api_key = "k",
                             .fail_streak = streak,
                             .next_issue = "7"});
    }
    // Stopped before the bodies are read, because the checks below do not take the mutex.
    server.stop();
    // One adjustment and three inferences make four bodies, so an extra request for any decision
    // would fail here.
    ASSERT_EQ(bodies.size(), 4u);
    const char* expected[] = {"0.2", "0.32", "0.38", "0.55"};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const auto body = core::Json::parse(bodies[i]);
        EXPECT_EQ(core::json_as_text(body["temperature"]), expected[i]) << i;
    }
}

}  // namespace
}  // namespace zelmoro::ai
