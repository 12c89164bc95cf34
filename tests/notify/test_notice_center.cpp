/*
 * Runs a NoticeCenter against a webhook on loopback and checks which events turn into notices,
 * with what content, and how often. Events go in through calls such as run_started(),
 * watch_event(), records_seen() and check_summary(); the webhook stores each body, and received()
 * waits for sending to finish before it returns them. A manual clock decides when the daily
 * summary is due. Rebuilding the center over the same state file stands for a restart.
 */
#include <gtest/gtest.h>

#include "core/files.hpp"
#include "core/records_store.hpp"
#include "notify/notice_center.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::notify {
namespace {

using namespace std::chrono_literals;
using core::Json;

// These three strings are unusual enough to be searched for in the log and in the notice bodies; a
// match means that a secret got out.
constexpr const char* HOOK_KEY = "hook-key-8c1e55";
constexpr const char* SECRET = "SECcenter-test";
constexpr const char* PASSWORD = "platform-pw-3141";

core::TimePoint at(const char* local) { return *core::parse_local_time(local); }

core::BetRecord record(const std::string& id, const std::string& mode, core::BetStatus status,
                       double unit, double result) {
    core::BetRecord r;
    r.id = id;
    r.issue = "20270103-" + id;
    r.position_name = "冠军";
    r.codes = {2, 5, 8};
    r.code_count = 3;
    r.unit_amount = unit;
    // The amount follows from the three codes above: a unit of 4 gives 12.
    r.amount = unit * 3;
    r.odds = 9.8;
    r.status = status;
    r.profit_loss = result;
    r.bet_mode = mode;
    // The last character of the id becomes the last digit of the second, so b2 is placed at
    // 10:00:02. The id must therefore end in a digit and cannot be empty.
    r.bet_time = "2027-01-03 10:00:0" + id.substr(id.size() - 1);
    return r;
}

// A plain webhook on loopback recording every body; the run log and the summary's state in a
// temporary folder; the clock set by the test.
class NoticeCenterTest : public ::testing::Test {
protected:
    // The webhook starts before its address goes into the settings, and the run log is opened
    // before make_center() hands it on. The handler stores the body even when it answers 500, so
    // failed tries are counted too.
    void SetUp() override {
        hook_.http().post(R"(/hook/.*)",
                          [this](const testing::http::Request& req, testing::http::Response& res) {
                              res.status = failing_ ? 500 : 200;
                              const std::lock_guard lock(mutex_);
                              bodies_.push_back(req.body);
                          });
        hook_.start();
        auto opened = core::RunLog::open(dir_.path() / "logs", clock_);
        ASSERT_TRUE(opened.ok());
        run_log_ = *opened;
        settings_.notify_channel = "webhook";
        settings_.notify_url = hook_.url(std::string("/hook/") + HOOK_KEY);
        settings_.notify_secret = SECRET;
        settings_.platform_password = PASSWORD;
        make_center();
    }

    void make_center() {
        NotifierOptions options;
        // One backoff entry allows one retry, so a failing notice is tried twice, 5 ms apart. The
        // zero window spares the tests a wait for notices to be combined.
        options.backoff = {5ms};
        options.coalesce_window = 0ms;
        // The old center is gone before the new one is built, since both work on the same
        // notices.json.
        center_.reset();
        center_ =
            std::make_unique<NoticeCenter>(clock_, run_log_, dir_.path() / "notices.json", options);
        center_->apply_settings(settings_);
    }

    // The bodies received so far, once everything posted went out.
    std::vector<Json> received() {
        // Has to come before the lock: the handler takes the same mutex to store a body, so
        // waiting while holding it would keep the notices from finishing.
        EXPECT_TRUE(center_->notifier().wait_idle(10s));
        const std::lock_guard lock(mutex_);
        std::vector<Json> out;
        // A body that does not parse becomes a null value instead of being dropped, so the counts
        // still hold.
        for (const auto& body : bodies_) out.push_back(core::parse_json(body).value_or(Json()));
        return out;
    }

    testing::TempDir dir_;
    testing::LoopbackServer hook_;
    // One minute before the time at which the summary test expects its notice.
    std::shared_ptr<core::ManualClock> clock_ =
        std::make_shared<core::ManualClock>(at("2027-01-03 23:54:00"));
    std::shared_ptr<core::RunLog> run_log_;
    core::AppSettings settings_;
    std::unique_ptr<NoticeCenter> center_;
    std::atomic<bool> failing_{false};
    std::mutex mutex_;
    std::vector<std::string> bodies_;
};

TEST_F(NoticeCenterTest, StopsAlarmsAndAllClearsArriveAsTheirEventsWithTheLotteryAndMode) {
    center_->run_started(core::BetMode::SIMULATE, "模拟运行中 · 计划1(ID7)");
    center_->watch_event({betting::WatchAlarm::NO_DRAW, true, "三期没有新开奖"});
    // Waiting together, the all-clear would be merged into the alarm.
    ASSERT_TRUE(center_->notifier().wait_idle(10s));
    center_->watch_event({betting::WatchAlarm::NO_DRAW, false, "开奖已恢复"});
    center_->run_stopped(core::BetMode::REAL,
                         {betting::StopKind::BET_FAILED, "真实投注失败：余额不足"});
    const auto got = received();
    ASSERT_EQ(got.size(), 4u);
    // A watch event belongs to no betting mode, so its mode is empty, while the start and the stop
    // carry the mode they were given. The stop's message puts a title for its kind above the
    // reason's own text.
    const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
        {"run_started", "simulate", "模拟运行中 · 计划1(ID7)"},
        {"alarm", "", "三期没有新开奖"},
        {"all_clear", "", "开奖已恢复"},
        {"run_stopped", "real", "停止原因：真实投注失败\n真实投注失败：余额不足"},
    };
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i]["event"], std::get<0>(expected[i]));
        EXPECT_EQ(got[i]["mode"], std::get<1>(expected[i]));
        EXPECT_EQ(got[i]["message"], std::get<2>(expected[i]));
        EXPECT_EQ(got[i]["lottery"], core::get_lottery(settings_.lot_code).name);
        EXPECT_EQ(got[i]["time"], "2027-01-03 23:54:00");
    }
    EXPECT_EQ(got[3]["figures"]["stop_kind"], "bet_failed");
}

TEST_F(NoticeCenterTest, EachKindOfStopSaysWhyTheRunEnded) {
    using betting::StopKind;
    const std::vector<std::pair<betting::StopReason, std::string>> cases = {
        {{StopKind::USER, "已手动停止"}, "手动停止"},
        {{StopKind::PROFIT_TARGET, "已达盈利目标 100.00 元"}, "达到盈利目标"},
        {{StopKind::LOSS_LIMIT, "已达止损 200.00 元"}, "达到止损"},
        {{StopKind::GUARD_LOSS_STREAK, "连输 5 期，已停止"}, "连输保护"},
        {{StopKind::GUARD_DRAWDOWN, "回撤达到 50.00 元，已停止"}, "回撤保护"},
        {{StopKind::OUTCOME_UNCONFIRMED, "期号 20270103-0042 的真实投注结果未确认"},
         "真实投注结果未确认，需要您查看"},
        {{StopKind::BET_FAILED, "真实投注失败：HTTP 500"}, "真实投注失败"},
        {{StopKind::SESSION_LOST, "平台会话已过期，已停止"}, "平台会话丢失"},
    };
    // All eight stops are posted without waiting in between, and the count below requires one
    // notice for each: unlike an alarm and its all-clear, stops are not merged.
    for (const auto& [reason, title] : cases) center_->run_stopped(core::BetMode::REAL, reason);
    const auto got = received();
    ASSERT_EQ(got.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [reason, title] = cases[i];
        EXPECT_EQ(got[i]["message"], "停止原因：" + title + "\n" + reason.message);
        EXPECT_EQ(got[i]["figures"]["stop_kind"], betting::key_of(reason.kind));
    }
}

TEST_F(NoticeCenterTest, EachEventTheSettingsLeaveOutSendsNothing) {
    const core::BetRecord placed = record("b1", "real", core::BetStatus::PENDING, 2, 0);
    struct Case {
        const char* name;
        void (*leave_out)(core::AppSettings&);
        std::size_t expected;
    };
    // Four notices are possible: start, alarm, real bet and stop. Real bets are off unless asked
    // for, so the default gives 3; without run notices only the alarm is left, and without alarms
    // the start and the stop. An address of blanks counts as none.
    const std::vector<Case> cases = {
        {"all", [](core::AppSettings& s) { s.notify_real_bets = true; }, 4},
        {"run", [](core::AppSettings& s) { s.notify_run = false; }, 1},
        {"alarms", [](core::AppSettings& s) { s.notify_alarms = false; }, 2},
        {"real bets by default", [](core::AppSettings&) {}, 3},
        {"channel off", [](core::AppSettings& s) { s.notify_channel = "off"; }, 0},
        {"no address", [](core::AppSettings& s) { s.notify_url = "  "; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const std::lock_guard lock(mutex_);
            bodies_.clear();
        }
        // Works on a copy, so what one case switches off does not carry over to the next.
        core::AppSettings s = settings_;
        c.leave_out(s);
        center_->apply_settings(s);
        center_->records_seen({});  // the first look only learns what is there
        center_->run_started(core::BetMode::REAL, "真实运行中");
        center_->watch_event({betting::WatchAlarm::SESSION_LOST, true, "平台会话已断开"});
        center_->records_seen(std::vector{placed});
        center_->records_seen(std::vector{placed});  // seen once
        center_->run_stopped(core::BetMode::REAL, {betting::StopKind::USER, "已手动停止"});
        EXPECT_EQ(received().size(), c.expected);
        // A new center has not seen the placed bet yet, so the next case starts from the same
        // point, with the original settings.
        make_center();
    }
    center_->apply_settings([&] {
        auto s = settings_;
        s.notify_real_bets = true;
        return s;
    }());
    // The first look at this new center: the bet is already there, so it is only noted and no
    // notice goes out, even though real bets are switched on.
    center_->records_seen(std::vector{placed});
    // Of these three only b2 is both new and real: s1 is simulated and placed is known from the
    // look before.
    center_->records_seen(std::vector{record("b2", "real", core::BetStatus::FAILED, 4, 0),
                                      record("s1", "simulate", core::BetStatus::PENDING, 1, 0),
                                      placed});
    const auto got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["event"], "real_bet");
    EXPECT_EQ(got[0]["message"], "期号 20270103-b2 冠军 [2,5,8] 投注失败");
    // Three codes at a unit of 4.
    EXPECT_EQ(got[0]["figures"]["amount"], 12.0);
}

TEST_F(NoticeCenterTest, TheDailySummaryArrivesOnceAtItsTimeAlsoAcrossARestart) {
    // The simulated bets give 27.2 - 6 = +21.20 with one win in two, or 50.0%. The failed real bet
    // is not counted, which leaves one real bet at -6.00. The largest unit, 4, is the third step
    // of the ladder 1, 2, 4, 8.
    const std::vector<core::BetRecord> day = {
        record("4", "real", core::BetStatus::LOST, 2, -6),
        record("3", "simulate", core::BetStatus::WON, 4, 27.2),
        record("2", "simulate", core::BetStatus::LOST, 2, -6),
        record("1", "real", core::BetStatus::FAILED, 1, 0),
    };
    int asked = 0;
    const auto figures = [&] {
        // Counts how often the center asks for figures. It should ask only when a summary is due,
        // so four calls on the first evening come to one.
        ++asked;
        return SummaryFigures{day, {{1, 2, 4, 8}, "lose", 0}, 9876.5};
    };
    center_->check_summary(figures);  // 23:54: not yet
    clock_->set(at("2027-01-03 23:55:01"));
    center_->check_summary(figures);
    center_->check_summary(figures);
    make_center();  // a restart the same evening
    // The new center must learn from notices.json that the day's summary went out, or it would
    // send a second one.
    center_->check_summary(figures);
    EXPECT_EQ(asked, 1);
    auto got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["event"], "daily_summary");
    EXPECT_EQ(got[0]["message"],
              "2027-01-03 汇总\n"
              "模拟：2 注，中 1，胜率 50.0%，盈亏 +21.20 元\n"
              "真实：1 注，中 0，胜率 0.0%，盈亏 -6.00 元\n"
              "最深倍投：第 3 级\n"
              "余额：9876.50 元");
    EXPECT_EQ(got[0]["figures"]["simulate"]["bets"], 2);
    EXPECT_EQ(got[0]["figures"]["real"]["profit_loss"], -6.0);
    EXPECT_EQ(got[0]["figures"]["deepest_ladder_step"], 3);

    // A new day alone is not enough: at 09:00 the time has not come, and only the check at 23:56
    // asks again and sends.
    clock_->set(at("2027-01-04 09:00:00"));
    center_->check_summary(figures);
    clock_->set(at("2027-01-04 23:56:00"));
    center_->check_summary(figures);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(received().size(), 2u);
}

TEST_F(NoticeCenterTest, NoSecretReachesTheRunLogOrAnyNotice) {
    // Makes the webhook answer 500, so that the failure path, which writes to the run log, is
    // searched for secrets as well.
    failing_ = true;
    center_->run_started(core::BetMode::REAL, "真实运行中");
    center_->watch_event({betting::WatchAlarm::NO_TICK, true, "投注处理卡住"});
    clock_->set(at("2027-01-03 23:58:00"));
    // Figures without any records still make a summary, the third of the four notices counted
    // below.
    center_->check_summary([] { return SummaryFigures{}; });
    center_->run_stopped(core::BetMode::REAL, {betting::StopKind::SESSION_LOST, "平台会话已过期"});
    const auto got = received();
    ASSERT_EQ(got.size(), 8u);  // each tried twice
    // The center goes first because it was given the run log as well; with both references
    // dropped, the log is let go before its file is read.
    center_.reset();
    run_log_.reset();
    const auto log = core::read_file(
        core::RunLog::day_file(dir_.path() / "logs", core::local_day(clock_->now())));
    ASSERT_TRUE(log);
    // Shows that the failures really were logged; without this, an empty log would pass the search
    // below.
    EXPECT_NE(log->find("通知发送失败（自定义 Webhook）"), std::string::npos) << *log;
    std::string everything = *log;
    for (const auto& body : got) everything += core::dump_json_compact(body);
    for (const char* secret : {HOOK_KEY, SECRET, PASSWORD}) {
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
    }
}

TEST(SummaryDue, OnlyPastItsTimeOnADayNotYetSent) {
    const auto day = core::local_day(at("2027-01-03 12:00:00"));
    struct Case {
        const char* time;
        const char* now;
        std::optional<core::Day> sent;
        bool due;
    };
    // The time itself already counts as due, a second earlier does not. A day already sent blocks
    // only that day, so 00:00 on the 4th is due although the 3rd was sent. 25:00 is no time of day
    // and is never due.
    const std::vector<Case> cases = {
        {"21:30", "2027-01-03 21:29:59", std::nullopt, false},
        {"21:30", "2027-01-03 21:30:00", std::nullopt, true},
        {"21:30", "2027-01-03 23:59:59", day, false},
        {"00:00", "2027-01-04 00:00:00", day, true},
        {"25:00", "2027-01-03 23:59:59", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summary_due(c.time, at(c.now), c.sent), c.due) << c.time << " " << c.now;
    }
}

TEST(NoticeCenterChannel, SaysWhichChannelItUsesNeverItsAddress) {
    auto clock = std::make_shared<core::SystemClock>();
    testing::TempDir dir;
    // The center is built without a run log here, which is enough for describing the channel.
    NoticeCenter center(clock, nullptr, dir.path() / "notices.json");
    core::AppSettings s;
    EXPECT_EQ(center.describe_channel(), "通知：未开启");
    s.notify_channel = "dingtalk";
    center.apply_settings(s);
    EXPECT_EQ(center.describe_channel(), "通知：钉钉机器人（未设置地址，不发送）");
    s.notify_url = "https://oapi.dingtalk.com/robot/send?access_token=abcdef123";
    s.notify_secret = "SEC1";
    center.apply_settings(s);
    EXPECT_EQ(center.describe_channel(), "通知：钉钉机器人（加签）");
    // The secret is still set, but the description no longer mentions signing: that belongs to the
    // DingTalk channel, not to this one.
    s.notify_channel = "wecom";
    center.apply_settings(s);
    EXPECT_EQ(center.describe_channel(), "通知：企业微信群机器人");
}

}  // namespace
}  // namespace zelmoro::notify
