// The history window and the plan statistics against the sandbox's draw-data service.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QScrollBar>
#include <memory>
#include <string>

#include "core/catalogue.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"
#include "ui/history/history_dialog.hpp"
#include "ui/look.hpp"
#include "ui/qt_event_loop.hpp"
#include "ui/strategy/strategy_panel.hpp"
#include "window_support.hpp"

namespace zelmoro::ui {
namespace {

using namespace std::chrono;
using zelmoro::testing::SandboxProcess;
using zelmoro::testing::ScopedEnv;

// Runs the history window and the strategy panel against one sandbox service process shared by the
// suite, which the program finds through an environment variable. Loads finish later on a worker,
// so the tests act, wait for the widget to show it is done, and then check what it holds. Drawn
// rows are compared with the range rule the canvas should follow. A history window deletes itself
// after closing, and a guarded pointer tells when that has happened.
class PanelsAgainstSandbox : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sandbox_ = new SandboxProcess(SandboxProcess::Options{}); }
    static void TearDownTestSuite() {
        delete sandbox_;
        sandbox_ = nullptr;
    }

    // Matches the whole label and gives null when none fits. Callers click the result directly, so
    // a changed label has to be changed here too.
    static QPushButton* button(QWidget* window, const QString& text) {
        for (auto* candidate : window->findChildren<QPushButton*>()) {
            if (candidate->text() == text) return candidate;
        }
        return nullptr;
    }

    static SandboxProcess* sandbox_;
    // Initialised for each test, after SetUpTestSuite has started the process, so the pointer is
    // already set.
    ScopedEnv api_base_{"ZELMORO_API_BASE", sandbox_->draw_origin()};
    std::shared_ptr<testing::RecordingPrompter> prompter_ =
        std::make_shared<testing::RecordingPrompter>();
    std::shared_ptr<core::SystemClock> clock_ = std::make_shared<core::SystemClock>();
};

SandboxProcess* PanelsAgainstSandbox::sandbox_ = nullptr;

TEST_F(PanelsAgainstSandbox, HistoryWindowShowsAWholeDayDrawingOnlyTheRowsInView) {
    // Held by a raw pointer because the window deletes itself after closing; a smart pointer would
    // delete it again. The lottery name is left empty, and the title still finds it from the code.
    auto* dialog = new HistoryDialog(nullptr, "10037", 10, "", prompter_, clock_);
    QPointer<HistoryDialog> alive(dialog);
    dialog->show();
    const auto today = core::local_day(clock_->now());
    EXPECT_EQ(dialog->windowTitle().toStdString(), "极速赛车 — 历史开奖");
    EXPECT_EQ(dialog->date_field()->text().toStdString(), core::format_day(today));
    EXPECT_TRUE(dialog->canvas()->records().empty());

    // Yesterday is a whole day: one draw a minute.
    button(dialog, "前一天")->click();
    // A calendar day cannot add days itself; sys_days does, carrying over month and year ends.
    const core::Day yesterday{sys_days{today} - days{1}};
    EXPECT_EQ(dialog->date_field()->text().toStdString(), core::format_day(yesterday));
    EXPECT_EQ(dialog->status_label()->text().toStdString(), "加载中...");
    ASSERT_TRUE(testing::wait_until([&] { return !dialog->loading(); }));
    auto* canvas = dialog->canvas();
    ASSERT_EQ(canvas->records().size(), 1440u);
    EXPECT_EQ(dialog->status_label()->text().toStdString(),
              core::format_day(yesterday) + " 共 1440 期");
    EXPECT_EQ(canvas->records().front().numbers.size(), 10u);
    // The scroll range plus the view covers the whole content, so the last row can be brought
    // fully into view.
    EXPECT_EQ(canvas->verticalScrollBar()->maximum() + canvas->viewport()->height(), 1440 * 28);

    const int view = canvas->viewport()->height();
    ASSERT_TRUE(testing::wait_until([&] { return !canvas->redraw_pending(); }));
    EXPECT_EQ(canvas->drawn_rows(), _visible_range(1440, 0, view));
    // Painting comes after the redraw has chosen its rows, so it needs a wait of its own.
    ASSERT_TRUE(testing::wait_until([&] { return canvas->painted_rows() > 0; }));
    // At the top no spare rows fit above: a 400-pixel view would draw 17 rows, under the bound of
    // 400 / 28 + 5 = 19.
    EXPECT_LE(canvas->painted_rows(), view / 28 + 5);

    // A burst of scrolling draws once, after it, for where the view ended.
    for (int top = 100; top <= 1000; top += 100) {
        canvas->verticalScrollBar()->setValue(top);
    }
    EXPECT_TRUE(canvas->redraw_pending());
    ASSERT_TRUE(testing::wait_until([&] { return !canvas->redraw_pending(); }));
    EXPECT_EQ(canvas->drawn_rows(), _visible_range(1440, 1000, view));
    // Does not depend on the height of the view: 1000 / 28 = 35, less two spare rows.
    EXPECT_EQ(canvas->drawn_rows().first, 33);

    canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->maximum());
    ASSERT_TRUE(testing::wait_until([&] { return !canvas->redraw_pending(); }));
    EXPECT_EQ(canvas->drawn_rows().end, 1440);
    EXPECT_LE(canvas->drawn_rows().end - canvas->drawn_rows().first, view / 28 + 5);

    // A bad date warns and leaves the day shown; "后一天" from it starts at today.
    dialog->date_field()->setText("2026/12/15");
    button(dialog, "查询")->click();
    EXPECT_EQ(prompter_->boxes().back().text, "日期格式应为 YYYY-MM-DD");
    EXPECT_EQ(canvas->records().size(), 1440u);
    button(dialog, "后一天")->click();
    EXPECT_EQ(dialog->date_field()->text().toStdString(),
              core::format_day(core::Day{sys_days{today} + days{1}}));
    ASSERT_TRUE(testing::wait_until([&] { return !dialog->loading(); }));
    // Tomorrow has no draws yet, and the rows of the day shown before must not remain.
    EXPECT_TRUE(canvas->records().empty());
    EXPECT_EQ(canvas->drawn_rows(), (RowRange{0, 0}));

    // A lottery change loads the same day for the new lottery under its title.
    dialog->date_field()->setText(qt_text(core::format_day(yesterday)));
    dialog->update_lottery("10036", "");
    EXPECT_EQ(dialog->windowTitle().toStdString(), "极速时时彩 — 历史开奖");
    ASSERT_TRUE(testing::wait_until([&] { return !dialog->loading(); }));
    ASSERT_EQ(canvas->records().size(), 1440u);
    // Five numbers instead of ten show that the rows belong to the new lottery.
    EXPECT_EQ(canvas->records().front().numbers.size(), 5u);

    dialog->close();
    ASSERT_TRUE(testing::wait_until([&] { return alive.isNull(); }));
}

TEST_F(PanelsAgainstSandbox, ALoadStillOutWhenTheWindowClosesIsDropped) {
    auto* dialog = new HistoryDialog(nullptr, "10037", 10, "极速赛车", prompter_, clock_);
    QPointer<HistoryDialog> alive(dialog);
    dialog->show();
    dialog->_load();
    // Closes before the event loop runs again, so the load's result cannot have been delivered
    // yet.
    dialog->close();
    ASSERT_TRUE(testing::wait_until([&] { return alive.isNull(); }));
    // The worker's result arrives to no window; nothing may run.
    QCoreApplication::processEvents();
    // Gives the worker time to finish; the call after it delivers whatever was queued. The test
    // passes by getting through this without a crash.
    std::this_thread::sleep_for(milliseconds(500));
    QCoreApplication::processEvents();
}

TEST_F(PanelsAgainstSandbox, PositionChoiceLoadsPlanStatisticsOnAWorker) {
    core::AppSettings settings;
    settings.lot_code = "10035";
    settings.expert_plan = "plan1";
    // Declared before the loop and the panel, so it is destroyed after them.
    QObject context;
    auto loop = std::make_shared<QtEventLoop>(&context);
    StrategyPanel panel(settings, loop, [&settings] { return settings; });
    for (const char* key : {"plan1", "plan2", "plan3", "plan4"}) {
        EXPECT_EQ(panel.plan_stat_label(key)->text().toStdString(), "—");
    }
    panel.position_choices()->button(3)->click();
    // The panel reads settings through the callback above, so the test stores the choice there
    // before events run again.
    settings.bet_position = 3;
    // Waits for all four labels, since a single dash left over means that plan has no figure yet.
    ASSERT_TRUE(testing::wait_until([&] {
        for (const char* key : {"plan1", "plan2", "plan3", "plan4"}) {
            if (panel.plan_stat_label(key)->text() == "—") return false;
        }
        return true;
    }));
    for (const char* key : {"plan1", "plan2", "plan3", "plan4"}) {
        bool whole = false;
        // toInt clears the flag for text that is not a whole number, so an error text in the label
        // fails here.
        panel.plan_stat_label(key)->text().toInt(&whole);
        EXPECT_TRUE(whole) << key;
    }
}

}  // namespace
}  // namespace zelmoro::ui
