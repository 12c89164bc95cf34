/*
 * Drives the notifier through real HTTP requests to a robot on loopback, then judges it by what
 * the robot recorded, by the notifier's own counts and by the run log. Requests reach the handler
 * on the server's side while the test body runs, so the state they share is atomic or under
 * mutex_. Tests post, wait for idle and only then read texts and final counts. The log is read
 * last, once the notifiers that write to it are gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/files.hpp"
#include "notify/notifier.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::notify {
namespace {

using namespace std::chrono_literals;
using core::Json;

constexpr const char* TOKEN = "dt-token-5150abc";
constexpr const char* SECRET = "SECnotifier-test";

// The number ends up in the message text, which is how a test tells which notices arrived and in
// what order.
Notice numbered(int n, std::string subject = {}) {
    Notice notice;
    notice.kind = NoticeKind::ALARM;
    notice.time = "2027-01-03 21:00:00";
    notice.message = "第 " + std::to_string(n) + " 条";
    notice.subject = std::move(subject);
    return notice;
}

// A DingTalk-shaped robot on loopback whose answers the test scripts, one per request; past the
// script it answers success.
class ScriptedRobot : public ::testing::Test {
protected:
    void SetUp() override {
        robot_.http().post(
            "/robot/send", [this](const testing::http::Request& req, testing::http::Response& res) {
                // The value before the increment is the index into script_: with {500, 200} the
                // first request gets 500, the second 200 and a third, past the end, 200 again.
                const int n = attempts_++;
                // Held before mutex_ is taken, so a test can still lock it, as texts() does, while
                // the first request hangs.
                if (hold_first_ && n == 0) robot_.wait_or_release(30);
                int status = 200;
                {
                    const std::lock_guard lock(mutex_);
                    if (n < static_cast<int>(script_.size())) status = script_[n];
                }
                res.status = status;
                const Json reply = status == 200 ? Json{{"errcode", 0}, {"errmsg", "ok"}}
                                                 : Json{{"errcode", 1}, {"errmsg", "refused"}};
                res.set_content(core::dump_json_compact(reply), "application/json");
                const auto body = core::parse_json(req.body);
                // Only accepted requests are recorded, so a notice that fails twice and then
                // passes appears once in texts_, though attempts_ counts three.
                if (status == 200 && body) {
                    const std::lock_guard lock(mutex_);
                    texts_.push_back((*body)["text"]["content"].get<std::string>());
                }
            });
        robot_.start();
        auto opened = core::RunLog::open(dir_.path() / "logs", clock_);
        ASSERT_TRUE(opened.ok());
        run_log_ = *opened;
    }

    ChannelConfig channel() const {
        return {ChannelKind::DINGTALK, robot_.url("/robot/send?access_token=") + TOKEN, SECRET};
    }

    std::unique_ptr<Notifier> notifier(NotifierOptions options) {
        return std::make_unique<Notifier>(channel(), clock_, run_log_, std::move(options));
    }

    std::vector<std::string> texts() const {
        const std::lock_guard lock(mutex_);
        return texts_;
    }

    // Closes the log and answers its lines.
    std::vector<std::string> log_lines() {
        // Drops only the fixture's own reference; tests let their notifiers go out of scope or
        // reset them before calling this.
        run_log_.reset();
        std::vector<std::string> lines;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "logs")) {
            const auto text = core::read_file(entry.path()).value_or("");
            std::size_t start = 0;
            // Only text ended by a newline counts as a line: "a\nb\n" gives two lines, "a\nb"
            // gives one.
            for (auto end = text.find('\n'); end != std::string::npos;
                 start = end + 1, end = text.find('\n', start)) {
                lines.push_back(text.substr(start, end - start));
            }
        }
        return lines;
    }

    // Declared before run_log_, so it is destroyed after it and the folder outlives the log kept
    // in it.
    testing::TempDir dir_;
    testing::LoopbackServer robot_;
    std::shared_ptr<core::SystemClock> clock_ = std::make_shared<core::SystemClock>();
    std::shared_ptr<core::RunLog> run_log_;
    std::vector<int> script_;  // under mutex_
    std::atomic<bool> hold_first_{false};
    std::atomic<int> attempts_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

NotifierOptions quick() {
    NotifierOptions options;
    // Two waits allow three attempts at most: the first, one after 10 ms and one after 20 ms.
    options.backoff = {10ms, 20ms};
    options.coalesce_window = 0ms;
    options.timeout_seconds = 5;
    return options;
}

TEST_F(ScriptedRobot, PassingFailuresAreTriedAgainAndOthersGiveUpWithOneLineNamingTheChannel) {
    struct Case {
        std::vector<int> script;
        int attempts;
        bool delivered;
    };
    const std::vector<Case> cases = {
        {{500, 200}, 2, true},             // a server error that passes
        {{429, 503, 200}, 3, true},        // asked to slow down, then down for a moment
        {{500, 500, 500, 500}, 3, false},  // still failing after the last wait
        {{403}, 1, false},                 // a refusal is final
    };
    int dropped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attempts);
        {
            const std::lock_guard lock(mutex_);
            script_ = c.script;
        }
        // The handler indexes the script by this counter. Left at 2 after the first case, it would
        // start the second at its third entry, 200, and deliver at once.
        attempts_ = 0;
        auto sender = notifier(quick());
        sender->post(numbered(1));
        ASSERT_TRUE(sender->wait_idle(10s));
        EXPECT_EQ(attempts_, c.attempts);
        EXPECT_EQ(sender->counts().delivered, c.delivered ? 1 : 0);
        dropped += c.delivered ? 0 : 1;
    }
    const auto lines = log_lines();
    // Retries that end in success log nothing, so only the third and fourth cases leave a line, in
    // that order.
    ASSERT_EQ(static_cast<int>(lines.size()), dropped);
    EXPECT_NE(lines[0].find("通知 通知发送失败（钉钉机器人）：未送达：HTTP 500"), std::string::npos)
        << lines[0];
    // The errcode and its text come from the JSON body the robot sends with any status but 200.
    EXPECT_NE(lines[1].find("未送达：HTTP 403 · errcode 1 refused，已放弃：告警"),
              std::string::npos)
        << lines[1];
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(TOKEN), std::string::npos) << line;
        EXPECT_EQ(line.find(SECRET), std::string::npos) << line;
        EXPECT_EQ(line.find("127.0.0.1"), std::string::npos) << line;
    }
}

TEST_F(ScriptedRobot, AReceiverThatHangsNeverHoldsUpThePosterAndAFullQueueDropsTheOldest) {
    hold_first_ = true;
    NotifierOptions options = quick();
    options.queue_max = 4;
    auto sender = notifier(options);
    sender->post(numbered(0));
    // Waits up to 5 s for notice 0 to reach the robot. Were it still queued, the flood below could
    // push it out and shift the numbers checked later.
    for (int i = 0; i < 500 && robot_.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(robot_.requests().size(), 1u);
    // While the robot holds the first message, every post returns at once.
    for (int n = 1; n <= 20; ++n) sender->post(numbered(n));
    EXPECT_EQ(robot_.requests().size(), 1u);
    // Twenty posts meet a queue of four: 1 to 16 are pushed out and 17 to 20 stay.
    EXPECT_EQ(sender->counts().dropped, 16);
    robot_.release_waiters();
    ASSERT_TRUE(sender->wait_idle(10s));
    const auto got = texts();
    ASSERT_EQ(got.size(), 5u);
    // got[0] is the held notice 0, so got[1] to got[4] must be 17 to 20.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_NE(got[i].find("第 " + std::to_string(16 + i) + " 条"), std::string::npos);
    }
    sender.reset();
    const auto lines = log_lines();
    // Sixteen drops share a single log line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("通知队列已满，丢弃最早的通知：告警"), std::string::npos);
}

TEST_F(ScriptedRobot, AFlappingAlarmIsSentOncePerWindowAsItsLatestState) {
    NotifierOptions options = quick();
    options.coalesce_window = 1500ms;
    auto sender = notifier(options);
    sender->post(numbered(1, "alarm:no_draw"));
    // Notice 1 has to be delivered first, so that the next three fall into the window it opened.
    ASSERT_TRUE(sender->wait_idle(10s));
    sender->post(numbered(2, "alarm:no_draw"));
    sender->post(numbered(3, "alarm:no_draw"));
    sender->post(numbered(4, "alarm:no_draw"));
    sender->post(numbered(9));  // another subject goes at once
    ASSERT_TRUE(sender->wait_idle(10s));
    const auto got = texts();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[0].find("第 1 条"), std::string::npos);
    EXPECT_NE(got[1].find("第 9 条"), std::string::npos);
    // Notice 4 stands for the three held back; 2 and 3 are the two merged into it, and it arrives
    // after 9, which did not wait.
    EXPECT_NE(got[2].find("第 4 条\n（另有 2 条同类通知已合并）"), std::string::npos) << got[2];
    EXPECT_EQ(sender->counts().merged, 2);
}

TEST_F(ScriptedRobot, ClosingSendsWhatIsQueuedWithoutWaitingForTheirWindows) {
    NotifierOptions options = quick();
    // Far longer than the test runs, so notice 2, which shares its subject with the delivered
    // notice 1, can arrive only because the notifier is closed.
    options.coalesce_window = 1h;
    {
        auto sender = notifier(options);
        sender->post(numbered(1, "run"));
        ASSERT_TRUE(sender->wait_idle(10s));
        sender->post(numbered(2, "run"));
        sender->post(numbered(3, "alarm"));
    }
    // Leaving the block destroyed the notifier, and its destructor must have sent everything by
    // the time it returned, as nothing waits here.
    EXPECT_EQ(texts().size(), 3u);
}

}  // namespace
}  // namespace zelmoro::notify
