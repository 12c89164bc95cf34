// The main window offscreen against the sandbox world: simulated auto-betting fills the
// records card, which then deletes and clears; the history window follows the lottery.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRadioButton>
#include <memory>
#include <string>

#include "core/clock.hpp"
#include "core/records_store.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"
#include "ui/history/history_dialog.hpp"
#include "ui/main_window/main_app.hpp"
#include "ui/records/records_panel.hpp"
#include "ui/strategy/strategy_panel.hpp"
#include "window_support.hpp"

namespace zelmoro::ui {
namespace {

using zelmoro::testing::SandboxProcess;
using zelmoro::testing::ScopedEnv;
using zelmoro::testing::TempDir;

// Runs the whole window against a sandbox process with a short draw period and checks that what
// the cards show agrees with the records store. The fixture points the app's environment variables
// at a temporary folder and the sandbox, and each test hands the fixture's settings, clock, store
// and prompter to a new MainApp. Because the store is shared, a test can read the same records
// that the window shows. The long waits are multiples of this period, so changing it stretches or
// shortens them too.
constexpr int PERIOD_SECONDS = 4;

// Buttons are matched by their exact caption, the first in child order winning; the result is null
// when no caption matches.
QPushButton* button(QWidget* window, const QString& text) {
    for (auto* candidate : window->findChildren<QPushButton*>()) {
        if (candidate->text() == text) return candidate;
    }
    return nullptr;
}

class MainAppPanels : public ::testing::Test {
protected:
    MainAppPanels()
        : sandbox_(SandboxProcess::Options{.period_seconds = PERIOD_SECONDS, .seed = 5}),
          home_("HOME", dir_.path().string()),
          config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()),
          app_root_("ZELMORO_APP_ROOT", dir_.path().string()),
          api_base_("ZELMORO_API_BASE", sandbox_.draw_origin()),
          chat_base_("ZELMORO_CHAT_API_BASE", sandbox_.origin("chat-completion")),
          store_(std::make_shared<core::RecordsStore>(dir_.path() / "data", clock_)) {
        settings_.lot_code = "10037";
        settings_.bet_strategy = "ai";
        settings_.bet_mode = "simulate";
        settings_.deepseek_api_key = "sk-sandbox-chat";
        settings_.martingale_amounts = {1, 2, 4};
        // Both limits lie far beyond what stakes of 1, 2 and 4 can move in a few periods, so
        // neither should end the run while a test waits for bets to settle.
        settings_.profit_target = 100000;
        settings_.loss_limit = 100000;
        settings_.poll_interval_ms = 1000;
    }

    // Counts by row tag: the comparison adds 1 for a simulated win or loss and 0 for any other
    // tag, such as that of a bet still pending.
    int settled_rows(const RecordsPanel& panel) const {
        int settled = 0;
        for (int row = 0; row < panel.model().rowCount(); ++row) {
            const auto& tag = panel.model().row_at(row).tag;
            settled += tag == "simulate_won" || tag == "simulate_lost";
        }
        return settled;
    }

    TempDir dir_;
    SandboxProcess sandbox_;
    ScopedEnv home_, config_, app_root_, api_base_, chat_base_;
    std::shared_ptr<core::SystemClock> clock_ = std::make_shared<core::SystemClock>();
    std::shared_ptr<core::RecordsStore> store_;
    std::shared_ptr<testing::RecordingPrompter> prompter_ =
        std::make_shared<testing::RecordingPrompter>();
    // Keeps the desktop's tray out of the suite.
    std::shared_ptr<testing::RecordingNotifier> notifier_ =
        std::make_shared<testing::RecordingNotifier>();
    core::AppSettings settings_;
};

TEST_F(MainAppPanels, SimulatedBetsFillTheRecordsCardWhichDeletesAndClears) {
    auto* window = new MainApp(settings_, std::nullopt,
                               {clock_, store_, nullptr, prompter_, nullptr, notifier_});
    QPointer<MainApp> alive(window);
    window->show();
    auto* records = window->findChild<RecordsPanel*>();
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->model().rowCount(), 0);

    window->_start_auto();
    ASSERT_TRUE(window->auto_running());
    // A placed bet shows as "投注中"; choosing the strategy again with a draw shown sets "等待".
    auto* status = window->findChild<QLabel*>("auto_status");
    ASSERT_TRUE(testing::wait_until([&] { return status->text() == "投注中"; },
                                    std::chrono::seconds(PERIOD_SECONDS * 6)));
    ASSERT_TRUE(window->current_draw().has_value());
    auto* ai_choice = window->findChild<StrategyPanel*>()->findChildren<QRadioButton*>()[1];
    ASSERT_EQ(ai_choice->text(), "AI计划");
    ai_choice->click();
    EXPECT_EQ(status->text().toStdString(), "等待");
    ASSERT_TRUE(testing::wait_until([&] { return settled_rows(*records) >= 2; },
                                    std::chrono::seconds(PERIOD_SECONDS * 12)));
    window->_stop_auto();
    // A tick still out may add its row; the table catches up with its result.
    testing::wait_until([] { return false; }, std::chrono::milliseconds(1500));
    window->_stop_auto();
    records->_refresh_records();

    const auto stored = store_->load_records();
    ASSERT_EQ(records->model().rowCount(), static_cast<int>(stored.size()));
    for (int row = 0; row < records->model().rowCount(); ++row) {
        EXPECT_EQ(records->model().row_at(row).id, stored[static_cast<std::size_t>(row)].id);
        EXPECT_EQ(records->model().row_at(row).cells[2], "模拟");
    }
    // Every bet was simulated: the simulated row holds the day's figures, the real one none.
    const auto stats = record_stats_texts(store_->summarize_records_stats());
    for (std::size_t i = 0; i < RECORD_STAT_COUNT; ++i) {
        EXPECT_EQ(records->stat_label(core::BetMode::SIMULATE, i)->text().toStdString(),
                  stats.values[i])
            << i;
    }
    EXPECT_NE(stats.values[2], "0.0%");
    EXPECT_EQ(records->stat_label(core::BetMode::REAL, 2)->text().toStdString(), "0.0%");

    // Delete the newest row through the button, answering yes.
    records->table()->selectionModel()->select(
        records->model().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    prompter_->answer_next({true});
    button(window, "删除选中")->click();
    EXPECT_EQ(prompter_->boxes().back().text, "确定删除选中的 1 条记录？");
    EXPECT_EQ(records->model().rowCount(), static_cast<int>(stored.size()) - 1);
    EXPECT_EQ(store_->load_records().size(), stored.size() - 1);

    prompter_->answer_next({true});
    button(window, "清空记录")->click();
    EXPECT_EQ(prompter_->boxes().back().title, "确认清空");
    EXPECT_EQ(records->model().rowCount(), 0);
    EXPECT_EQ(records->stat_label(core::BetMode::SIMULATE, 2)->text().toStdString(), "0.0%");

    window->close();
    ASSERT_TRUE(testing::wait_until([&] { return alive.isNull(); }));
}

TEST_F(MainAppPanels, OneHistoryWindowFollowsTheLotterySwitch) {
    auto* window = new MainApp(settings_, std::nullopt,
                               {clock_, store_, nullptr, prompter_, nullptr, notifier_});
    QPointer<MainApp> alive(window);
    window->show();
    button(window, "历史开奖")->click();
    button(window, "历史开奖")->click();
    const auto dialogs = window->findChildren<HistoryDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    QPointer<HistoryDialog> history(dialogs.front());
    EXPECT_EQ(history->windowTitle().toStdString(), "极速赛车 — 历史开奖");
    // It opens on today's draws.
    EXPECT_TRUE(history->loading());
    ASSERT_TRUE(testing::wait_until([&] { return !history->loading(); }));
    const std::string today = core::format_day(core::local_day(clock_->now()));
    EXPECT_TRUE(history->status_label()->text().toStdString().starts_with(today + " 共 "))
        << history->status_label()->text().toStdString();

    auto* lotteries = window->findChild<QComboBox*>();
    lotteries->setCurrentText("极速时时彩");
    emit lotteries->activated(lotteries->currentIndex());
    EXPECT_EQ(history->windowTitle().toStdString(), "极速时时彩 — 历史开奖");
    ASSERT_TRUE(testing::wait_until([&] { return !history->loading(); }));
    ASSERT_FALSE(history->canvas()->records().empty());
    EXPECT_EQ(history->canvas()->records().front().numbers.size(), 5u);

    // The main window's close takes the history window with it.
    window->close();
    ASSERT_TRUE(testing::wait_until([&] { return alive.isNull() && history.isNull(); }));
}

}  // namespace
}  // namespace zelmoro::ui
