// The replay dialog driving real replays against the sandbox's draw-data service: a finished
// comparison with its chart, table, saved copy and export; a cancelled replay that keeps what
// was replayed; the question before a chat-assisted one.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeAxis>
#include <QGraphicsTextItem>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/files.hpp"
#include "replay/replay_report.hpp"
#include "support/program_run.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"
#include "ui/qt_day.hpp"
#include "ui/replay/replay_chart.hpp"
#include "ui/replay/replay_dialog.hpp"
#include "window_support.hpp"

namespace zelmoro::ui {
namespace {

using namespace std::chrono;
using zelmoro::testing::SandboxProcess;
using zelmoro::testing::ScopedEnv;

// Goes through sys_days so that the subtraction is right across month and year ends: one day
// before 1 March is the last day of February, whatever its number.
core::Day days_ago(const core::Clock& clock, int days) {
    return core::Day(sys_days(core::local_day(clock.now())) - std::chrono::days(days));
}

// Runs the dialog on a fresh temporary data directory for each test, while one sandbox process
// serves the draw data to the whole suite. Runs are asynchronous: a test starts one, waits with
// finished(), then reads the result and the widgets.
class ReplayDialogTest : public ::testing::Test {
protected:
    // Runs once, before the first fixture object is built. The member initialisers below already
    // need the sandbox's address.
    static void SetUpTestSuite() { sandbox_ = new SandboxProcess(SandboxProcess::Options{}); }
    static void TearDownTestSuite() {
        delete sandbox_;
        sandbox_ = nullptr;
    }

    ReplayDialogTest() {
        settings_.lot_code = "10037";
        settings_.bet_strategy = "ai";
        settings_.martingale_amounts = {1, 2, 4, 8};
        settings_.profit_target = 30;
        settings_.loss_limit = 60;
        const auto data_dir = dir_.path() / "data";
        // The dialog gets its settings when it is built. A test that changes settings_ afterwards
        // has to delete this dialog and build another.
        dialog_ = new ReplayDialog(nullptr, settings_,
                                   {prompter_, clock_, replay::ReplayEnvironment::live(data_dir)});
        dialog_->show();
    }
    // Runs before the members are destroyed, so the dialog goes while its data directory and the
    // service address still stand. The pointer is null if the dialog is already gone, and deleting
    // null does nothing.
    ~ReplayDialogTest() override { delete dialog_.data(); }

    std::filesystem::path data_dir() const { return dir_.path() / "data"; }
    // Waits for the end of the run and for the result to be put on screen. Waiting for the run
    // alone would let a test read a half-filled chart or table. Gives false after 240 seconds.
    bool finished() {
        return testing::wait_until([&] { return !dialog_->running() && !dialog_->presenting(); },
                                   seconds(240));
    }

    static SandboxProcess* sandbox_;
    // Set while the members are initialised, which is before the constructor's body builds the
    // dialog, and held until the test ends.
    ScopedEnv api_base_{"ZELMORO_API_BASE", sandbox_->draw_origin()};
    zelmoro::testing::TempDir dir_;
    std::shared_ptr<testing::RecordingPrompter> prompter_ =
        std::make_shared<testing::RecordingPrompter>();
    std::shared_ptr<core::SystemClock> clock_ = std::make_shared<core::SystemClock>();
    core::AppSettings settings_;
    // Turns null by itself when the dialog is deleted, so tests may replace the dialog and the
    // destructor still deletes just the current one.
    QPointer<ReplayDialog> dialog_;
};

SandboxProcess* ReplayDialogTest::sandbox_ = nullptr;

// Follows one run of two sets from the form to the report, chart, table, saved copy and exported
// file.
TEST_F(ReplayDialogTest, ComparesTwoLaddersOverADayAndKeepsTheReplay) {
    const auto yesterday = days_ago(*clock_, 1);
    dialog_->set_days(yesterday, yesterday);
    auto rows = dialog_->rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].martingale_text, "1,2,4,8");  // the form's settings to start with
    dialog_->_add_set();
    rows = dialog_->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].label, "方案2");
    rows[1].martingale_text = "1,3,9,27";
    rows[1].loss_limit = "150";
    dialog_->set_rows(rows);
    // Both exports are off before there is a result and on after it; the same names are checked
    // again after the run.
    const char* const exports[] = {"replay_export_comparison", "replay_export_bets"};
    for (const char* name : exports) {
        EXPECT_FALSE(testing::find_child<QPushButton>(*dialog_, name)->isEnabled()) << name;
    }

    dialog_->_start();
    EXPECT_TRUE(dialog_->running());
    ASSERT_TRUE(finished());
    EXPECT_TRUE(prompter_->boxes().empty());
    const auto& result = dialog_->result();
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->cancelled);
    ASSERT_EQ(result->sets.size(), 2u);
    // Two sets over one day make 2 × 1440 = 2880 steps. The label counts days, so it reads day 1
    // of 1 although two sets were replayed.
    EXPECT_EQ(dialog_->progress_bar()->value(), dialog_->progress_bar()->maximum());
    EXPECT_EQ(dialog_->progress_bar()->maximum(), 2 * 1440);
    EXPECT_NE(dialog_->progress_label()->text().indexOf("第 1/1 天"), -1);
    EXPECT_EQ(dialog_->result_label()->text().toStdString(), "回测完成");
    for (const char* name : exports) {
        EXPECT_TRUE(testing::find_child<QPushButton>(*dialog_, name)->isEnabled()) << name;
    }
    for (const auto& set : result->sets) {
        EXPECT_GT(set.report.bets, 0) << set.set.label;
        EXPECT_EQ(set.report.days, 1);
    }

    // The report, a line per set with the first one's drawdown shaded, and the table.
    const auto report = dialog_->report_view()->toPlainText().toStdString();
    EXPECT_NE(report.find("方案1"), std::string::npos);
    EXPECT_NE(report.find("方案2"), std::string::npos);
    // One line for each set, but only one shaded drawdown. Set 0 is shaded until a row is picked.
    EXPECT_EQ(dialog_->chart()->line_count(), 2);
    EXPECT_EQ(dialog_->chart()->shaded(), std::optional<std::size_t>(0));
    EXPECT_NE(dialog_->chart()->drawdown_area(), nullptr);
    const auto& table = dialog_->comparison();
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.data(table.index(0, 0), Qt::DisplayRole).toString().toStdString(), "方案1");
    // The set's guards, then its figures.
    EXPECT_EQ(table.data(table.index(1, 1), Qt::DisplayRole).toString().toStdString(), "关闭");
    // Compared with the text made from the result itself, as the amounts depend on the draws and
    // cannot be written down here.
    EXPECT_EQ(table.data(table.index(1, 5), Qt::DisplayRole).toString().toStdString(),
              replay::figure_text(result->sets[1].report, replay::Figure::FINAL_PROFIT_LOSS));

    // Sorting by a figure orders the sets by it; picking a row shades that set.
    const std::vector<const replay::ReplayReport*> reports{&result->sets[0].report,
                                                           &result->sets[1].report};
    // Pairs a table column with the figure it shows. If the columns are reordered, these numbers
    // have to change with them.
    for (const auto& [column, figure] :
         {std::pair{6, replay::Figure::MAX_DRAWDOWN}, {11, replay::Figure::BANKROLL_NEEDED}}) {
        dialog_->comparison_view()->sortByColumn(column, Qt::DescendingOrder);
        // The view sorts on the click, while order_by ranks the same reports on its own. The two
        // must agree on the full order of the sets, not just on the first.
        EXPECT_EQ(table.order(), replay::order_by(reports, figure, true)) << column;
    }
    dialog_->comparison_view()->selectRow(1);
    // The table is still sorted, so row 1 need not be set 1. The row has to go through set_at() to
    // find the set that the chart shades.
    EXPECT_EQ(dialog_->chart()->shaded(), std::optional<std::size_t>(table.set_at(1)));

    // Saved beside the live data, never in the live day files.
    ASSERT_TRUE(testing::wait_until([&] { return dialog_->saved().size() == 1; }));
    // The list of saved replays is filled after the result is shown, hence the wait above. The id
    // ties the entry to this run.
    EXPECT_EQ(dialog_->saved()[0].id, result->replay_id);
    EXPECT_EQ(dialog_->saved_table()->rowCount(), 1);
    // Looks at the names directly under the data directory. The replay's simulated bets must not
    // turn up there as day files, where they would be counted as live ones.
    for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("records_")) << entry.path();
    }

    // Export: a header and a row per set, in the table's order.
    const auto csv_path = (dir_.path() / "对比.csv").string();
    dialog_->_export_csv(ReplayDialog::CsvKind::COMPARISON, csv_path);
    // The file is written while events run, so the test waits for the label to report it before
    // reading the file.
    ASSERT_TRUE(
        testing::wait_until([&] { return dialog_->result_label()->text().startsWith("已导出"); }));
    const auto csv = core::read_file(csv_path);
    ASSERT_TRUE(csv.has_value());
    // Three line ends: the header and two sets, with the last row ended as well.
    EXPECT_EQ(std::count(csv->begin(), csv->end(), '\n'), 3);
    // Cuts off the header. The first row must be the set at the top of the sorted table, which
    // set_at(0) names.
    const auto first_row = csv->substr(csv->find('\n') + 1);
    EXPECT_TRUE(first_row.starts_with(result->sets[table.set_at(0)].set.label)) << *csv;
}

TEST_F(ReplayDialogTest, CancelKeepsWhatWasReplayedAndTheSavedCopyReopens) {
    // Ten days, from ten days ago up to yesterday with both ends counted, so that the cancel comes
    // while most of the work is still ahead.
    dialog_->set_days(days_ago(*clock_, 10), days_ago(*clock_, 1));
    dialog_->_start();
    // Waits for the first step of progress. A cancel before it could leave nothing replayed and
    // nothing to keep.
    ASSERT_TRUE(
        testing::wait_until([&] { return dialog_->progress_bar()->value() > 0; }, seconds(120)));
    // The form holds the running replay's fields: nothing opens over them.
    dialog_->_open_saved("20270101-000000-abcd");
    EXPECT_TRUE(prompter_->saw("information", "回测进行中，完成或取消后再打开"));
    dialog_->_cancel();
    ASSERT_TRUE(finished());
    // Kept apart from the dialog's own result. The reopened replay is recognised later by the
    // dialog's result no longer being this one, and the two are then compared.
    const auto result = dialog_->result();
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->cancelled);
    EXPECT_NE(dialog_->result_label()->text().indexOf("已取消"), -1);
    ASSERT_EQ(result->sets.size(), 1u);
    // Fewer than the ten days asked for shows that the run really stopped early, and the bar
    // agrees by standing below its maximum.
    EXPECT_LT(result->sets[0].report.days, 10);
    EXPECT_LT(dialog_->progress_bar()->value(), dialog_->progress_bar()->maximum());
    EXPECT_EQ(dialog_->comparison().rowCount(), 1);
    EXPECT_FALSE(dialog_->report_view()->toPlainText().isEmpty());

    // Reopened from the list, the replay shows the same figures.
    ASSERT_TRUE(testing::wait_until([&] { return dialog_->saved().size() == 1; }));
    const auto id = dialog_->saved()[0].id;
    EXPECT_NE(dialog_->saved_table()->item(0, 0)->text().indexOf("已取消"), -1);
    // Clears the current cell, so that the open button finds no replay chosen and has to say so.
    dialog_->saved_table()->setCurrentCell(-1, -1);
    // Found by its caption, not by an object name, so a new caption means a change here. Without a
    // matching button nothing is clicked and the check below fails.
    for (auto* button : dialog_->findChildren<QPushButton*>()) {
        if (button->text() == "打开") button->click();
    }
    EXPECT_TRUE(prompter_->saw("information", "请先选中一条回测"));
    // Another run's fields meanwhile: the reopened replay brings its own back.
    const auto replayed_rows = dialog_->rows();
    // Changes the ladder, the number of sets, the days, the lottery and the strategy. Fields left
    // as they were would pass below even if reopening did not restore them.
    auto other_rows = replayed_rows;
    other_rows[0].martingale_text = "5,10";
    other_rows.push_back(other_rows[0]);
    dialog_->set_rows(other_rows);
    dialog_->set_days(days_ago(*clock_, 3), days_ago(*clock_, 2));
    testing::find_child<QComboBox>(*dialog_, "replay_lottery")->setCurrentIndex(0);
    testing::find_child<QRadioButton>(*dialog_, "strategy_expert")->click();
    dialog_->_open_saved(id);
    // The saved copy is read in the background. Waiting for another result first keeps finished()
    // from returning at once on the old one.
    ASSERT_TRUE(testing::wait_until([&] { return dialog_->result() != result; }));
    ASSERT_TRUE(finished());
    EXPECT_EQ(dialog_->result()->replay_id, id);
    EXPECT_TRUE(dialog_->result()->cancelled);
    ASSERT_EQ(dialog_->result()->sets.size(), 1u);
    const auto& reopened = dialog_->result()->sets[0].report;
    const auto& replayed = result->sets[0].report;
    // Compares the figures as shown text, which is what the user sees. The day count and the curve
    // are compared as values below.
    for (const auto figure : replay::ALL_FIGURES) {
        EXPECT_EQ(replay::figure_text(reopened, figure), replay::figure_text(replayed, figure))
            << replay::figure_title(figure);
    }
    EXPECT_EQ(reopened.days, replayed.days);
    EXPECT_EQ(reopened.curve, replayed.curve);
    EXPECT_EQ(dialog_->chart()->line_count(), 1);
    // Back to the single set that was replayed, with its own ladder, not the two rows put in
    // meanwhile.
    EXPECT_EQ(dialog_->rows(), replayed_rows);
    for (const auto& [field, day] :
         {std::pair{"replay_from", days_ago(*clock_, 10)}, {"replay_to", days_ago(*clock_, 1)}}) {
        EXPECT_EQ(testing::find_child<QDateEdit>(*dialog_, field)->date(), qt_date(day))
            << field << " " << core::format_day(day);
    }
    EXPECT_EQ(testing::find_child<QComboBox>(*dialog_, "replay_lottery")->currentData(), "10037");
    EXPECT_TRUE(testing::find_child<QRadioButton>(*dialog_, "strategy_ai")->isChecked());
    // The expert plan was chosen just before reopening and had its hint on screen. Bringing back
    // the other plan has to hide it again.
    EXPECT_FALSE(testing::find_child<QLabel>(*dialog_, "replay_expert_span")->isVisible());

    // Deleted, it leaves the list and the disk.
    const auto folder = result->folder;
    ASSERT_TRUE(std::filesystem::exists(folder));
    // Deleting also ends later than the call, so the test waits for the list to empty before it
    // looks for the folder.
    dialog_->_delete_saved(id);
    ASSERT_TRUE(testing::wait_until([&] { return dialog_->saved().empty(); }));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(dialog_->saved_table()->rowCount(), 0);
}

TEST_F(ReplayDialogTest, AsksBeforeCallingTheChatServiceAndSaysWhatIsWrong) {
    const auto yesterday = days_ago(*clock_, 1);
    // The start is yesterday and the end the day before, the wrong way round. This is refused
    // within _start() itself, so no wait is needed before checking that nothing runs.
    dialog_->set_days(yesterday, days_ago(*clock_, 2));
    dialog_->_start();
    EXPECT_FALSE(dialog_->running());
    EXPECT_EQ(prompter_->boxes().back().text, "开始日期不能晚于结束日期");

    // The chat key is part of the settings, which the dialog takes when it is built, so the old
    // dialog is replaced by one that has the key.
    delete dialog_.data();
    settings_.deepseek_api_key = "sk-sandbox-chat";
    dialog_ = new ReplayDialog(nullptr, settings_,
                               {prompter_, clock_, replay::ReplayEnvironment::live(data_dir())});
    dialog_->show();
    dialog_->set_days(yesterday, yesterday);
    testing::find_child<QCheckBox>(*dialog_, "replay_chat")->setChecked(true);
    // The answer is prepared before the start because the question comes up during it.
    prompter_->answer_next({false});
    dialog_->_start();
    ASSERT_TRUE(finished());
    const auto question = prompter_->boxes().back();
    EXPECT_EQ(question.kind, "question");
    EXPECT_NE(question.text.find("最多约"), std::string::npos) << question.text;
    // A refusal leaves no result, not an empty one, and the label says that the replay was not
    // begun.
    EXPECT_EQ(dialog_->result(), nullptr);
    EXPECT_EQ(dialog_->progress_label()->text().toStdString(), "回测未开始");
}

// A whole date typed over the selected field, by the keys a user presses, is the date taken;
// one to come is typed as it is and refused by the replay.
TEST_F(ReplayDialogTest, AWholeDateTypedOverTheFieldIsTheDateTaken) {
    auto* field = testing::find_child<QDateEdit>(*dialog_, "replay_to");
    auto* line = field->findChild<QLineEdit*>();
    // The line edit inside the date field. It shows what is selected and takes the double click;
    // the keys go to the field itself.
    ASSERT_NE(line, nullptr);
    const auto select_all = [&] { QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier); };
    const auto select_by_keys = [&] {
        QTest::keyClick(field, Qt::Key_Home);
        QTest::keyClick(field, Qt::Key_End, Qt::ShiftModifier);
    };
    // A point 4 pixels from the left edge at half height falls on the year, which the text starts
    // with. This selects only part of the date, yet the whole date typed next must still be taken.
    const auto double_click_year = [&] {
        QTest::mouseDClick(line, Qt::LeftButton, {}, QPoint(4, line->height() / 2));
    };
    const auto today = core::local_day(clock_->now());
    const QDate last_year_end(static_cast<int>(today.year()) - 1, 12, 31);
    const QDate past(2026, 3, 5);
    // One round: the date shown first, the way it is selected, the text typed and the date that
    // must come out.
    struct Case {
        QDate shown;
        std::function<void()> select;
        QString typed;
        QDate taken;
    };
    // Covers padded and unpadded parts, slashes, no separators at all and a leap day. The last row
    // is tomorrow, which this field takes as typed, unlike the day picker of the records card.
    const Case cases[] = {
        {past, select_all, "2025-11-30", {2025, 11, 30}},
        {past, select_by_keys, "2024-02-29", {2024, 2, 29}},
        {past, double_click_year, "2026-12-25", {2026, 12, 25}},
        {past, select_all, "2025-1-5", {2025, 1, 5}},
        {past, select_all, "2025/12/5", {2025, 12, 5}},
        {past, select_all, "20251225", {2025, 12, 25}},
        // On the way, this year over December makes a day to come.
        {last_year_end, select_all, qt_date(today).toString("yyyy-MM-dd"), qt_date(today)},
        {past, select_all, qt_date(today).addDays(1).toString("yyyy-MM-dd"),
         qt_date(today).addDays(1)},
    };
    field->setFocus();
    for (const auto& c : cases) {
        // Each round starts from its own date, so the one before leaves nothing that the typing
        // could lean on.
        field->setDate(c.shown);
        c.select();
        // Makes sure the selection worked. Otherwise the keys would go in beside the old text and
        // the failure would look like a parsing error.
        EXPECT_FALSE(line->selectedText().isEmpty()) << c.typed.toStdString();
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->date().toString(Qt::ISODate).toStdString(),
                  c.taken.toString(Qt::ISODate).toStdString())
            << c.typed.toStdString();
    }
    // Enter took the date and pressed no button.
    EXPECT_EQ(dialog_->rows().size(), 1u);

    // The end field still holds tomorrow from the last case. With today as the start the range is
    // in order, so the refusal has to come from the day that has not arrived yet.
    testing::find_child<QDateEdit>(*dialog_, "replay_from")->setDate(qt_date(today));
    dialog_->_start();
    ASSERT_TRUE(finished());
    ASSERT_FALSE(prompter_->boxes().empty());
    EXPECT_NE(prompter_->boxes().back().text.find("还没有到"), std::string::npos)
        << prompter_->boxes().back().text;
    EXPECT_EQ(dialog_->result(), nullptr);
}

// The hint on the expert tables' span stands under the expert plan only, however it was chosen.
TEST_F(ReplayDialogTest, TheExpertSpanHintFollowsTheChosenPlan) {
    // The fixture's settings choose the other plan, so the hint starts hidden. The dialog is
    // already on screen, which isVisible() needs to give true for a child.
    const auto* hint = testing::find_child<QLabel>(*dialog_, "replay_expert_span");
    EXPECT_FALSE(hint->isVisible());
    // Once through set_strategy() in both directions, then once more by clicking the radio button.
    for (const auto& [strategy, shown] : {std::pair{"expert", true}, {"ai", false}}) {
        dialog_->set_strategy(strategy);
        EXPECT_EQ(hint->isVisible(), shown) << strategy;
    }
    testing::find_child<QRadioButton>(*dialog_, "strategy_expert")->click();
    EXPECT_TRUE(hint->isVisible());
}

#ifdef ZELMORO_TERMINAL_EXE
// The figures of a report, from its first one to the line before where it was saved.
std::string figures_of(const std::string& report) {
    const auto from = report.find("  最终盈亏");
    const auto to = report.find("回测已保存");
    // A report without either mark comes back whole under a heading of its own, so the failed
    // comparison prints what was really written.
    if (from == std::string::npos || to == std::string::npos) return "(no figures)\n" + report;
    return report.substr(from, to - from);
}

// The window's replay and the terminal's, on the same day with the same guarded settings,
// give the same report.
TEST_F(ReplayDialogTest, TheWindowAndTheTerminalAgreeOnADayWithGuards) {
    // Sets all four guards and a longer ladder. The same values are written out again in
    // config.json below, and the two have to be kept in step.
    settings_.martingale_amounts = {1, 2, 4, 8, 16, 32};
    settings_.guard_loss_streak = 3;
    settings_.guard_stake_cap = 10;
    settings_.guard_drawdown = 50;
    settings_.guard_cooldown_minutes = 5;
    delete dialog_.data();
    dialog_ = new ReplayDialog(nullptr, settings_,
                               {prompter_, clock_, replay::ReplayEnvironment::live(data_dir())});
    dialog_->show();
    const auto yesterday = days_ago(*clock_, 1);
    dialog_->set_days(yesterday, yesterday);
    const auto rows = dialog_->rows();
    ASSERT_EQ(rows.size(), 1u);
    // Checks that the guards reached the form. If they were dropped on the way in, the comparison
    // at the end would fail without saying why.
    EXPECT_EQ(rows[0].guard_loss_streak, 3);
    EXPECT_EQ(rows[0].guard_stake_cap, 10);
    EXPECT_DOUBLE_EQ(rows[0].guard_drawdown, 50.0);
    EXPECT_EQ(rows[0].guard_cooldown_minutes, 5);
    dialog_->_start();
    ASSERT_TRUE(finished());
    // When no result came, the last message box usually holds the reason, so its text goes into
    // the failure.
    ASSERT_NE(dialog_->result(), nullptr)
        << (prompter_->boxes().empty() ? std::string() : prompter_->boxes().back().text);
    const auto window = figures_of(dialog_->report_view()->toPlainText().toStdString());

    // The terminal program gets a root directory of its own, so it cannot pick up the window's
    // saved replay or data. The draw service set by the fixture is still in the environment.
    zelmoro::testing::TempDir root;
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // program is started.
    std::ofstream(root.path() / "config.json")
        << R"({"lot_code": "10037", "bet_strategy": "ai", "martingale_amounts": [1, 2, 4, 8, 16, 32],)"
        << R"( "profit_target": 30, "loss_limit": 60, "guard_loss_streak": 3, "guard_stake_cap": 10,)"
        << R"( "guard_drawdown": 50, "guard_cooldown_minutes": 5})";
    ScopedEnv app_root("ZELMORO_APP_ROOT", root.path().string());
    const auto day = core::format_day(yesterday);
    const auto terminal = zelmoro::testing::run_program(
        {ZELMORO_TERMINAL_EXE, "replay", "--lottery", "10037", "--from", day, "--to", day});
    ASSERT_EQ(terminal.exit_code, 0) << terminal.output;
    // Only the figures are compared. The line on where each replay was saved is cut off, as the
    // two runs save under different directories.
    EXPECT_EQ(figures_of(terminal.output), window);
    // A guard acted on the day, so the agreement covers them.
    EXPECT_NE(window.find("保护"), std::string::npos) << window;
}
#endif

// The time axis names the bets' times, with seconds when the run lasted minutes only.
TEST(ReplayChartView, TheTimeAxisNamesTheBetsTimes) {
    // Both patterns are anchored at both ends. A label of the other form, or with anything more in
    // it, does not count.
    const QRegularExpression with_day("^\\d\\d-\\d\\d \\d\\d:\\d\\d$");
    const QRegularExpression with_seconds("^\\d\\d:\\d\\d:\\d\\d$");
    for (const auto& [minutes, format] : {std::pair{24 * 60, &with_day}, {5, &with_seconds}}) {
        ReplayChart chart(std::make_shared<core::SystemClock>());
        chart.resize(800, 300);
        ChartLine line;
        line.label = "方案1";
        const double start_ms = 1.7e12;
        for (int i = 0; i <= 10; ++i) {
            // Eleven points, a tenth of the run apart: for 1440 minutes 1440 × 6000 ms is 2.4
            // hours, ten steps of which make the 24 hours; for 5 minutes it is 30 seconds.
            line.running.push_back({start_ms + i * minutes * 6000.0, static_cast<double>(i % 3)});
        }
        line.high = line.running;
        chart.set_lines({line});
        // Lines are drawn one for each call, and false means that none is left. Without this loop
        // set_lines() would have been given a line that is not yet drawn.
        while (chart.add_next_line()) {
        }
        chart.show();
        testing::spin_events(milliseconds(100));
        int time_labels = 0;
        // The axis labels are text items in the chart's scene among other texts such as titles.
        // The pattern picks out the time labels, and two of them are needed before the axis tells
        // a span.
        for (auto* item : chart.scene()->items()) {
            const auto* label = dynamic_cast<QGraphicsTextItem*>(item);
            if (label && label->isVisible() && format->match(label->toPlainText()).hasMatch()) {
                ++time_labels;
            }
        }
        EXPECT_GE(time_labels, 2) << minutes;
    }
}

// With no bet to show, before any replay and after one without bets, the time axis spans
// today's hours and names no date.
TEST(ReplayChartView, AnEmptyChartShowsTodaysHours) {
    // Late in the evening on purpose for the check: seven minutes before midnight the axis must
    // still run from this day's midnight to the next, not on from the current time.
    const auto now = *core::parse_local_time("2027-01-03 23:53:32");
    ReplayChart chart(std::make_shared<core::ManualClock>(now));
    chart.resize(800, 300);
    chart.show();
    // Asked for anew at each use, so no axis pointer is kept across a change of lines.
    const auto axis = [&] {
        return static_cast<QDateTimeAxis*>(chart.chart()->axes(Qt::Horizontal).front());
    };
    const auto expect_today = [&](const char* when) {
        testing::spin_events(milliseconds(100));
        EXPECT_EQ(axis()->min().toString("yyyy-MM-dd HH:mm").toStdString(), "2027-01-03 00:00")
            << when;
        EXPECT_EQ(axis()->max().toString("yyyy-MM-dd HH:mm").toStdString(), "2027-01-04 00:00")
            << when;
        const QRegularExpression hours("^\\d\\d:\\d\\d$");
        int time_labels = 0;
        for (auto* item : chart.scene()->items()) {
            const auto* label = dynamic_cast<QGraphicsTextItem*>(item);
            // Texts without a colon are no times, for example plain amounts, and are passed over.
            // One with a colon must be hours and minutes alone, so a date in front of the time
            // fails.
            if (!label || !label->isVisible() || !label->toPlainText().contains(':')) continue;
            EXPECT_TRUE(hours.match(label->toPlainText()).hasMatch())
                << when << ": " << label->toPlainText().toStdString();
            ++time_labels;
        }
        EXPECT_GE(time_labels, 2) << when;
    };
    expect_today("before a replay");

    ChartLine line;
    line.label = "方案1";
    // Two points ten minutes apart (6e5 ms) on a day long before the clock's. The line without
    // points that replaces them must bring back today's hours, with nothing left of that older
    // range.
    line.running = {{1.7e12, 0.0}, {1.7e12 + 6e5, 3.0}};
    line.high = line.running;
    chart.set_lines({line});
    chart.set_lines({ChartLine{"方案1", {}, {}}});
    expect_today("after a replay without bets");
}

}  // namespace
}  // namespace zelmoro::ui
