// The window's protections and watchdog, offscreen against the sandbox world as a process.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <string>

#include "core/files.hpp"
#include "core/json_value.hpp"
#include "core/run_log.hpp"
#include "sandbox_window.hpp"
#include "ui/look.hpp"
#include "ui/strategy/status_line.hpp"
#include "window_support.hpp"

namespace zelmoro::testing {
namespace {

using namespace std::chrono_literals;
using ui::MainApp;

// Drives the main window with short draw periods and checks what a user sees when a guard, a
// target or a loss of draws intervenes. A test sets settings_ first, then calls open(), starts the
// run and polls, because the run ends and the alarms rise outside the test's own calls. Results
// are read from labels, the recorded prompts and notices, the saved settings file and the run log.
// The period length also decides how long the waits must be.
constexpr int PERIOD_SECONDS = 4;  // room for a simulated bet before each draw

class WindowGuards : public SandboxWindowTest {
protected:
    // One step of 1 yuan keeps the ladder predictable: whatever the results, the deepest step of a
    // day is step 1.
    WindowGuards() : SandboxWindowTest(PERIOD_SECONDS) { settings_.martingale_amounts = {1}; }

    MainApp* open() { return open_window(std::nullopt); }
    std::string status() const { return label_text(*window_, "auto_status"); }
    // Red is recognised by the colour's text in the style sheet. A missing label counts as not
    // red, so a check for "not red" alone does not prove the label exists.
    bool status_is_red() const {
        const auto* label = window_->findChild<QLabel*>("auto_status");
        return label && label->styleSheet().contains(ui::RED);
    }
};

TEST_F(WindowGuards, TheCardShowsTheLaddersWorstCaseAsTheUserTypesAndSavesTheGuards) {
    open();
    auto* amounts = find_child<QLineEdit>(*window_, "martingale_text");
    auto* codes = find_child<QSpinBox>(*window_, "bet_code_count");
    auto* cap = find_child<QSpinBox>(*window_, "guard_stake_cap");
    // The pointers are used right below, so a renamed widget must end the test here.
    ASSERT_TRUE(amounts && codes && cap);
    // With no cap set, the box shows a word in place of a number.
    EXPECT_EQ(cap->text().toStdString(), "关闭");
    amounts->setText("1,2,4,8");
    codes->setValue(3);
    // Nothing has been saved yet: the line must follow the edits themselves. The four steps add up
    // to 15, times 3 codes is 45.
    EXPECT_EQ(label_text(*window_, "ladder_worst_case"),
              "一轮连输最多亏 45 元（1+2+4+8=15 元 × 3 码）");
    // A cap of 3 cuts the steps 4 and 8 to 3 each, so the sum falls to 9 and the worst case to 27.
    cap->setValue(3);
    EXPECT_EQ(label_text(*window_, "ladder_worst_case"),
              "一轮连输最多亏 27 元（1+2+3+3=9 元 × 3 码，单注封顶 3 元）");
    EXPECT_EQ(label_text(*window_, "ladder_deepest_step"), "今日尚未投注");

    find_child<QSpinBox>(*window_, "guard_loss_streak")->setValue(4);
    window_->_save_settings();
    // Reads the file back, so the check covers what was written and not only what the window
    // holds.
    const auto saved = core::parse_json(*core::read_file(dir_.path() / "config.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["guard_loss_streak"], 4);
    EXPECT_EQ((*saved)["guard_stake_cap"], 3);
    EXPECT_EQ((*saved)["guard_cooldown_minutes"], 0);
}

TEST_F(WindowGuards, AStopByAGuardAsksBeforeARestartWithinTheCoolingOffTime) {
    // With a limit of 1, the first period that misses ends the run.
    settings_.guard_loss_streak = 1;
    settings_.guard_cooldown_minutes = 30;
    open();
    window_->_start_auto();
    ASSERT_TRUE(window_->auto_running());
    const std::string reason = "连输保护：连续未中 1 期，已停止";
    // A period that wins lets the run go on, so the wait spans about fifteen periods of 4 seconds
    // to meet a miss.
    ASSERT_TRUE(wait_until([&] { return !window_->auto_running(); }, 60s)) << status();
    EXPECT_EQ(status(), reason);
    EXPECT_TRUE(wait_until([&] {
        return label_text(*window_, "ladder_deepest_step") == "今日最深：第 1 步（1 元）";
    }));

    // The answer is queued first because the question is asked inside _start_auto, which would
    // otherwise find none ready.
    prompter_->answer_next({false});
    window_->_start_auto();
    EXPECT_FALSE(window_->auto_running());
    const auto boxes = prompter_->boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "question");
    EXPECT_EQ(boxes[0].title, "冷静期");
    EXPECT_NE(boxes[0].text.find("「连输保护」停止了自动投注（" + reason), std::string::npos)
        << boxes[0].text;

    prompter_->answer_next({true});
    window_->_start_auto();
    EXPECT_TRUE(window_->auto_running());
    // Two boxes in all: the refusal did not use up the cooling-off time, so the second start asked
    // again.
    EXPECT_EQ(prompter_->boxes().size(), 2u);
}

// Whatever ends the run on the engine's side reaches a user away from the window: the tray and
// the red line, and a box when the platform needs a look.
TEST_F(WindowGuards, AStopTheEngineMakesReachesTheTrayAndABoxWhenThePlatformNeedsALook) {
    using betting::StopKind;
    struct Case {
        StopKind kind;
        std::string message;
        bool box;
    } cases[] = {
        {StopKind::PROFIT_TARGET, "已达盈利目标 5.00 元", false},
        {StopKind::OUTCOME_UNCONFIRMED, "真实投注结果未确认，已停止：请到购彩平台核对", true},
    };
    open();
    for (const auto& c : cases) {
        // Prompts and notices pile up over the cases, so each case counts from here. Taken before
        // the start, the count would also expose an unexpected question from it.
        const std::size_t boxes_before = prompter_->boxes().size();
        const std::size_t notices_before = notifier_->notices().size();
        window_->_start_auto();
        ASSERT_TRUE(window_->auto_running()) << c.message;
        // Stops the engine behind the window's back, so the window has to find out by itself.
        window_->engine().stop(betting::StopReason{c.kind, c.message});
        ASSERT_TRUE(wait_until([&] { return !window_->auto_running(); }, 5s)) << c.message;
        const std::string shown = ui::_stopped_auto_status(c.message);
        EXPECT_EQ(status(), shown);
        EXPECT_TRUE(status_is_red()) << c.message;
        EXPECT_TRUE(find_child<QPushButton>(*window_, "start_button")->isEnabled());
        const auto notices = notifier_->notices();
        ASSERT_EQ(notices.size(), notices_before + 1) << c.message;
        EXPECT_EQ(notices.back(), (RecordingNotifier::Notice{shown, true}));
        const auto boxes = prompter_->boxes();
        // A box is added only where the platform must be checked; a reached target adds none.
        ASSERT_EQ(boxes.size(), boxes_before + (c.box ? 1 : 0)) << c.message;
        if (c.box) {
            EXPECT_EQ(boxes.back().text, c.message);
        }
    }
    // The next start clears the red line.
    window_->_start_auto();
    EXPECT_FALSE(status_is_red());
}

TEST_F(WindowGuards, TheStatusLineTurnsRedWhileDrawsStopAndClearsWhenTheyReturn) {
    open();
    window_->_start_auto();
    ASSERT_TRUE(window_->auto_running());
    // A first draw must have arrived, so that the alarm comes from draws stopping and not from a
    // slow start.
    ASSERT_TRUE(wait_until([&] { return window_->current_draw().has_value(); }));
    sandbox_.stop();
    // Three periods of 4 seconds plus 15 to spare make 27 seconds.
    ASSERT_TRUE(wait_until([&] { return status_is_red(); }, 3 * PERIOD_SECONDS * 1s + 15s));
    EXPECT_EQ(status(), "警报：已连续 3 期没有新开奖，开奖数据可能中断");
    // The alarm only warns; the run itself goes on.
    EXPECT_TRUE(window_->auto_running());
    sandbox_.restart();
    EXPECT_TRUE(wait_until([&] { return !status_is_red(); }, 30s)) << status();
    EXPECT_EQ(status().find("警报"), std::string::npos) << status();

    // Both the alarm and its all-clear are in the run log.
    const auto log_file =
        core::RunLog::day_file(dir_.path() / "data" / "logs", core::local_day(clock_->now()));
    // Declared outside the lambda so that a failed wait can print the last text read.
    std::string logged;
    EXPECT_TRUE(wait_until(
        [&] {
            // The log may not be readable yet on an early pass; empty text just means another try.
            logged = core::read_file(log_file).value_or("");
            return logged.find(" 看门狗 已恢复：") != std::string::npos;
        },
        5s))
        << logged;
    // Needs no wait: the alarm came before the all-clear that was just found.
    EXPECT_NE(logged.find(" 看门狗 警报：已连续 3 期没有新开奖"), std::string::npos) << logged;
}

}  // namespace
}  // namespace zelmoro::testing
