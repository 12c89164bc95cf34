// The watchdog's rules under a hand-moved clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "betting/run_watchdog.hpp"

namespace zelmoro::testing {
namespace {

using betting::RunWatchdog;
using betting::WatchAlarm;
using betting::WatchEvent;
using core::BetMode;
using core::BetStatus;
using namespace std::chrono_literals;

const core::TimePoint NOON = *core::parse_local_time("2026-05-01 12:00:00");

// Time moves only when a test advances the clock, which the watchdog shares. `clock_` must stay
// declared before `watchdog_`, whose initializer reads it.
class WatchdogTest : public ::testing::Test {
protected:
    // A draw of issue `n` that came out now, the next one announced `period` later.
    core::CurrentDraw draw(int n, std::chrono::seconds period = 60s) const {
        // The gap between the two open times is the pace the watchdog works with. Both are taken
        // from the clock at the call, so calling this again later with the same issue gives a draw
        // with other times.
        core::CurrentDraw d;
        d.last_issue = std::to_string(n);
        d.next_issue = std::to_string(n + 1);
        d.last_open_time = core::format_local_time(clock_->now());
        d.next_open_time = core::format_local_time(clock_->now() + period);
        return d;
    }
    // `ago` moves the bet back from the present clock time, which is how a test places a failure
    // before the start of the run.
    core::BetRecord real(BetStatus status, std::chrono::seconds ago = 0s) const {
        core::BetRecord r;
        r.bet_mode = "real";
        r.status = status;
        r.bet_time = core::format_local_time(clock_->now() - ago);
        return r;
    }
    // One poll with its tick, as the window and the terminal make it.
    void poll(const core::CurrentDraw& d) {
        // The polled draw opens the wait for a tick and the finished tick closes it. Without the
        // second call a NO_TICK alarm would come up as well.
        watchdog_.draw_polled(d);
        watchdog_.tick_finished();
    }
    void poll(int issue) { poll(draw(issue)); }
    // check() returns only what changed since the last check, so an event fetched here is not seen
    // again by a later call.
    std::vector<WatchEvent> after(std::chrono::seconds wait) {
        clock_->advance(wait);
        return watchdog_.check();
    }

    std::shared_ptr<core::ManualClock> clock_ = std::make_shared<core::ManualClock>(NOON);
    RunWatchdog watchdog_{clock_};
};

void expect_event(const std::vector<WatchEvent>& events, WatchAlarm alarm, bool raised,
                  const std::string& text) {
    // The fatal check leaves this helper before events[0] is read from an empty list.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].alarm, alarm);
    EXPECT_EQ(events[0].raised, raised);
    EXPECT_EQ(events[0].text, text);
}

TEST_F(WatchdogTest, NoNewDrawForThreePeriodsRaisesThenANewDrawClears) {
    watchdog_.start(BetMode::SIMULATE);
    // Kept in a variable so that every later poll repeats the very same draw, open times included.
    const auto first = draw(1);
    poll(first);
    // Polls that bring the same draw again keep the silence growing.
    for (int i = 0; i < 17; ++i) {
        // 17 waits of 10 s make 170 s, still short of the limit; the wait after the loop brings it
        // to 180 s.
        EXPECT_TRUE(after(10s).empty());
        poll(first);
    }
    // 180 s after the last new draw: three periods of 60 s.
    expect_event(after(10s), WatchAlarm::NO_DRAW, true,
                 "警报：已连续 3 期没有新开奖，开奖数据可能中断");
    EXPECT_EQ(watchdog_.alarm_text(), "警报：已连续 3 期没有新开奖，开奖数据可能中断");
    // The alarm is still up, but a raised alarm is reported once and not on each check.
    EXPECT_TRUE(after(30s).empty());
    poll(2);
    expect_event(watchdog_.check(), WatchAlarm::NO_DRAW, false, "已恢复：重新收到新开奖");
    EXPECT_EQ(watchdog_.alarm_text(), "");
}

TEST_F(WatchdogTest, ThePaceComesFromTheDrawsAndAnAnnouncedPauseIsWaitedFor) {
    watchdog_.start(BetMode::SIMULATE);
    // Announced 5 s ahead, so three periods are 15 s: 14 s stay quiet and the next second raises.
    watchdog_.draw_polled(draw(1, 5s));
    watchdog_.tick_finished();
    EXPECT_TRUE(after(14s).empty());
    expect_event(after(1s), WatchAlarm::NO_DRAW, true,
                 betting::watch_alarm_text(WatchAlarm::NO_DRAW));
    // Brings the pace back to 60 s and clears the alarm. The check after it takes the clearing
    // event away, so the waits below start with nothing to report.
    poll(2);
    watchdog_.check();
    // The last draw before a pause announces the next one two hours ahead.
    watchdog_.draw_polled(draw(3, 2h));
    watchdog_.tick_finished();
    EXPECT_TRUE(after(2h).empty());
    EXPECT_TRUE(after(119s).empty());  // two periods of 60 s past the announced time, less 1 s
    EXPECT_EQ(after(1s).size(), 1u);
}

TEST_F(WatchdogTest, ATickThatDoesNotFinishForThreePeriodsRaisesUntilItDoes) {
    watchdog_.start(BetMode::SIMULATE);
    for (int issue = 1; issue <= 3; ++issue) {
        // Draws come at 0, 60 and 120 s, so the silence between draws never reaches three periods
        // and NO_DRAW keeps out of the way. The unfinished tick has waited 180 s when the loop
        // ends.
        watchdog_.draw_polled(draw(issue));  // the tick of the first draw never returns
        EXPECT_TRUE(after(59s).empty());
        // Advanced without a check, so that the event due at 180 s is left for the expectation
        // below.
        clock_->advance(1s);
    }
    expect_event(watchdog_.check(), WatchAlarm::NO_TICK, true,
                 "警报：已连续 3 期没有完成投注引擎运行，自动投注可能卡住");
    watchdog_.tick_finished();
    expect_event(watchdog_.check(), WatchAlarm::NO_TICK, false, "已恢复：投注引擎重新运行");
}

TEST_F(WatchdogTest, WithoutDrawsOnlyTheDrawAlarmSpeaks) {
    watchdog_.start(BetMode::SIMULATE);
    // No draw was ever polled, so no tick is overdue; the silence itself counts from the start of
    // the run.
    const auto events = after(10min);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].alarm, WatchAlarm::NO_DRAW);
}

TEST_F(WatchdogTest, ThreeFailedRealBetsOfThisRunRaiseAndASuccessClears) {
    watchdog_.start(BetMode::REAL);
    poll(1);
    // Newest first; the failure before the run began does not count.
    watchdog_.records_seen(std::vector<core::BetRecord>{
        real(BetStatus::FAILED), real(BetStatus::FAILED), real(BetStatus::FAILED, 3600s)});
    EXPECT_TRUE(watchdog_.check().empty());
    clock_->advance(1s);
    // The two bets made 1 s ago carry the very second the run began and still count, so with the
    // newest there are three.
    watchdog_.records_seen(
        std::vector<core::BetRecord>{real(BetStatus::FAILED), real(BetStatus::FAILED, 1s),
                                     real(BetStatus::FAILED, 1s), real(BetStatus::FAILED, 3600s)});
    expect_event(watchdog_.check(), WatchAlarm::REAL_BETS_FAILING, true,
                 "警报：真实投注已连续 3 笔失败，请查看投注记录");
    // A pending bet was placed, so as the newest record it already ends the row of failures; it
    // need not be settled or won.
    watchdog_.records_seen(
        std::vector<core::BetRecord>{real(BetStatus::PENDING), real(BetStatus::FAILED)});
    expect_event(watchdog_.check(), WatchAlarm::REAL_BETS_FAILING, false,
                 "已恢复：真实投注重新成功");
}

TEST_F(WatchdogTest, ASimulatedRunIgnoresRealFailuresAndTheSession) {
    watchdog_.start(BetMode::SIMULATE);
    poll(1);
    // The same three failures would raise the alarm in a real run.
    watchdog_.records_seen(std::vector<core::BetRecord>{
        real(BetStatus::FAILED), real(BetStatus::FAILED), real(BetStatus::FAILED)});
    watchdog_.session_seen(false);
    EXPECT_TRUE(watchdog_.check().empty());
}

TEST_F(WatchdogTest, ALostSessionOutlastsTheRunUntilSignedInAgain) {
    watchdog_.start(BetMode::REAL);
    poll(1);
    watchdog_.session_seen(false);
    expect_event(watchdog_.check(), WatchAlarm::SESSION_LOST, true,
                 "警报：购彩平台会话已断开，真实投注无法进行，请重新登录");
    // The window stops the run on a lost session; the alarm stays on.
    watchdog_.stop();
    // Quiet for two reasons: a stopped run waits for no draws, and the lost session was reported
    // before.
    EXPECT_TRUE(after(10min).empty());
    EXPECT_EQ(watchdog_.alarm_text(), betting::watch_alarm_text(WatchAlarm::SESSION_LOST));
    watchdog_.session_seen(true);
    expect_event(watchdog_.check(), WatchAlarm::SESSION_LOST, false, "已恢复：购彩平台已重新登录");
}

TEST_F(WatchdogTest, StoppingDropsTheOtherAlarmsQuietlyAndTextsGoMostUrgentFirst) {
    watchdog_.start(BetMode::REAL);
    watchdog_.session_seen(false);
    // One check can raise several alarms, and the list comes in order of urgency, not in the order
    // they came about.
    const auto events = after(10min);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].alarm, WatchAlarm::SESSION_LOST);
    EXPECT_EQ(events[1].alarm, WatchAlarm::NO_DRAW);
    EXPECT_EQ(watchdog_.alarm_text(), betting::watch_alarm_text(WatchAlarm::SESSION_LOST) + "；" +
                                          betting::watch_alarm_text(WatchAlarm::NO_DRAW));
    // Signing in has to come before the stop, since this alarm would outlast it. The check takes
    // its clearing event away, so the empty result after stop() shows that NO_DRAW went without a
    // message of recovery.
    watchdog_.session_seen(true);
    watchdog_.check();
    watchdog_.stop();
    EXPECT_TRUE(watchdog_.check().empty());
    EXPECT_EQ(watchdog_.alarm_text(), "");
    EXPECT_FALSE(watchdog_.watching());
    // Not watching: no draw for an hour says nothing.
    EXPECT_TRUE(after(1h).empty());
}

}  // namespace
}  // namespace zelmoro::testing
