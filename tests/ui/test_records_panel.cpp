// The records card over real day files: rows, colours, the statistics of simulated and of real
// bets, delete, clear, a past day shown read-only, height.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "core/records_store.hpp"
#include "support/temp_dir.hpp"
#include "ui/records/records_panel.hpp"
#include "window_support.hpp"

namespace zelmoro::ui {
namespace {

using core::BetMode;
using testing::RecordingPrompter;
using Box = RecordingPrompter::Box;
using namespace std::chrono_literals;

// Builds a fixed three-code bet for the caller to file under an issue, a result and a mode. The
// stake is 3 codes at 2 each, so 6. A win pays 2 × 9.8 = 19.60, a profit of 13.60, and a loss
// costs the 6. The figures expected further down rest on these numbers.
core::BetRecord settled(const std::string& id, const std::string& issue, core::BetStatus status,
                        const std::string& mode) {
    core::BetRecord r;
    r.id = id;
    r.issue = issue;
    r.bet_time = "2026-12-15 10:00:00";
    r.position = 1;
    r.position_name = "冠军";
    r.code_count = 3;
    r.codes = {2, 5, 9};
    r.unit_amount = 2;
    r.amount = 6;
    r.odds = 9.8;
    r.status = status;
    r.bet_mode = mode;
    // Comes last because the settlement is worked out from the stake, odds and status set above.
    // Changing one of them after this call would leave the old profit in the record.
    r.recalc_settlement();
    return r;
}

// Renders the widget into an image and looks for one pixel of exactly this colour. Blended edge
// pixels do not match, so a line has to be drawn with at least one pixel at full strength to be
// found.
bool paints_colour(QWidget& widget, const char* colour) {
    const QImage image = widget.grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == QColor(colour)) return true;
        }
    }
    return false;
}

// Puts the panel on a real store in a temporary directory, with a clock the test moves by hand and
// a prompter that records the message boxes and gives prepared answers. Tests write through the
// store, call the panel's refresh, then read the model and the labels.
class RecordsPanelTest : public ::testing::Test {
protected:
    // The clock stands at noon of the day in the records' bet time, so records added without a day
    // land in the file the panel shows as today's.
    RecordsPanelTest()
        : clock_(
              std::make_shared<core::ManualClock>(*core::parse_local_time("2026-12-15 12:00:00"))),
          store_(std::make_shared<core::RecordsStore>(dir_.path(), clock_)),
          prompter_(std::make_shared<RecordingPrompter>()),
          card_(std::make_unique<QWidget>()),
          panel_(new RecordsPanel(store_, prompter_, card_.get())) {}

    // Added oldest first; the file and the table hold them newest first.
    void add(const std::vector<core::BetRecord>& records) {
        // A failed assertion here leaves only this helper. The test itself runs on and then fails
        // again on the rows that are missing.
        for (const auto& r : records) {
            ASSERT_TRUE(store_->add_record(r).ok());
        }
    }
    std::vector<std::string> table_ids() const {
        std::vector<std::string> ids;
        for (int row = 0; row < panel_->model().rowCount(); ++row) {
            ids.push_back(panel_->model().row_at(row).id);
        }
        return ids;
    }
    std::string cell(int row, int column) const {
        const auto& model = panel_->model();
        return model.data(model.index(row, column), Qt::DisplayRole).toString().toStdString();
    }
    // Asks column 0 only, which is enough for the row looks checked below.
    QVariant role(int row, Qt::ItemDataRole r) const {
        const auto& model = panel_->model();
        return model.data(model.index(row, 0), r);
    }
    // The index follows the order of the figures on the card: 0 issues won, 1 issues lost, 2 hit
    // rate, 3 stakes, 4 payout, 5 profit or loss.
    std::string stat(BetMode mode, std::size_t i) const {
        return panel_->stat_label(mode, i)->text().toStdString();
    }
    // Adds whole rows to the selection without clearing what was selected before. The numbers are
    // positions in the table as it stands now, where row 0 is the newest record.
    void select_rows(std::initializer_list<int> rows) {
        auto* selection = panel_->table()->selectionModel();
        for (int row : rows) {
            selection->select(panel_->model().index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // Declaration order matters. The store is built from the directory and the clock, and the
    // panel from the store, the prompter and the card. On the way out the card goes before all of
    // these, so the panel is gone before its files are removed.
    zelmoro::testing::TempDir dir_;
    std::shared_ptr<core::ManualClock> clock_;
    std::shared_ptr<core::RecordsStore> store_;
    std::shared_ptr<RecordingPrompter> prompter_;
    std::unique_ptr<QWidget> card_;
    // A plain pointer because the card is the Qt parent and deletes the panel with itself.
    RecordsPanel* panel_;
};

TEST_F(RecordsPanelTest, ADayOfSimulatedAndRealBetsFillsTheTableAndARowOfFiguresForEach) {
    // Until the first refresh the figures are dashes. After a refresh without bets they are zeros
    // instead, as the clear test shows.
    for (std::size_t i = 0; i < RECORD_STAT_COUNT; ++i) {
        EXPECT_EQ(stat(BetMode::SIMULATE, i), "—");
        EXPECT_EQ(stat(BetMode::REAL, i), "—");
    }
    add({settled("a00000000001", "20261215001", core::BetStatus::WON, "simulate"),
         settled("a00000000002", "20261215002", core::BetStatus::WON, "simulate"),
         settled("a00000000003", "20261215003", core::BetStatus::LOST, "simulate"),
         settled("a00000000004", "20261215004", core::BetStatus::WON, "real"),
         settled("a00000000005", "20261215005", core::BetStatus::FAILED, "simulate"),
         settled("a00000000006", "20261215006", core::BetStatus::PENDING, "simulate")});
    // Attached after the records are added, so the count of one belongs to the refresh on the next
    // line.
    QSignalSpy refreshed(panel_, &RecordsPanel::records_refreshed);
    panel_->_refresh_records();

    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(table_ids(),
              (std::vector<std::string>{"a00000000006", "a00000000005", "a00000000004",
                                        "a00000000003", "a00000000002", "a00000000001"}));
    const std::vector<std::string> won_row{"2026-12-15 10:00:00",
                                           "20261215004",
                                           "真实",
                                           "冠军",
                                           "推3码 [2,5,9]",
                                           "6.00",
                                           "中奖",
                                           "19.60",
                                           "+13.60"};
    // Row 2 is the real win, the fourth of six records added, since the newest stands at row 0.
    for (int column = 0; column < 9; ++column) {
        EXPECT_EQ(cell(2, column), won_row[static_cast<std::size_t>(column)]) << column;
    }
    // Text colour by result; simulate rows on their own background.
    struct RowLook {
        int row;
        const char* text;
        const char* background;
    };
    // From the top the rows are pending, failed, won and lost. The won row is the real bet, and
    // its null background means that the model must return no brush at all, not merely another
    // colour.
    for (const auto& look : {RowLook{0, "#f39c12", "#eceff1"}, RowLook{1, "#8e44ad", "#eceff1"},
                             RowLook{2, "#27ae60", nullptr}, RowLook{3, "#c0392b", "#eceff1"}}) {
        EXPECT_EQ(role(look.row, Qt::ForegroundRole).value<QColor>(), QColor(look.text));
        if (look.background) {
            EXPECT_EQ(role(look.row, Qt::BackgroundRole).value<QColor>(), QColor(look.background));
        } else {
            EXPECT_FALSE(role(look.row, Qt::BackgroundRole).isValid());
        }
    }
    EXPECT_EQ(role(0, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    // Each mode's figures over its own bets: the failed bet is left out, the pending one counts
    // only in the stakes.
    const std::vector<std::string> simulated{"2期",   "1期",   "66.7% (2/3)",
                                             "24.00", "39.20", "+21.20"};
    // The simulated figures come from two wins and one loss: 2/3 is 66.7%, the payout is 2 × 19.60
    // = 39.20 and the profit 13.60 + 13.60 - 6 = 21.20. The stakes are 4 × 6 = 24 with the pending
    // bet in them, so payout less stakes does not give the profit here.
    const std::vector<std::string> real{"1期", "0期", "100.0% (1/1)", "6.00", "19.60", "+13.60"};
    for (std::size_t i = 0; i < RECORD_STAT_COUNT; ++i) {
        EXPECT_EQ(stat(BetMode::SIMULATE, i), simulated[i]) << i;
        EXPECT_EQ(stat(BetMode::REAL, i), real[i]) << i;
    }
    // The colour is looked for inside the style sheet text, so other style rules may stand beside
    // it. A profit takes the green of a won row.
    EXPECT_NE(panel_->stat_label(BetMode::REAL, 5)->styleSheet().indexOf("#27ae60"), -1);
    // The curve beside them: one step per settled bet, each mode on its own line.
    const auto& curve = panel_->day_curve_view()->curve();
    // Both modes share one count of settled bets along the axis. The three simulated bets take
    // steps 1 to 3, ending at 27.2 - 6 = 21.2, and the real one takes step 4. The failed and
    // pending bets take no step.
    EXPECT_EQ(curve.simulated,
              (std::vector<DayCurvePoint>{{0, 0.0}, {1, 13.6}, {2, 27.2}, {3, 21.2}}));
    EXPECT_EQ(curve.real, (std::vector<DayCurvePoint>{{0, 0.0}, {4, 13.6}}));

    // A day of losing simulated bets beside a winning real one colours each row by its own.
    add({settled("a00000000007", "20261215007", core::BetStatus::LOST, "simulate"),
         settled("a00000000008", "20261215008", core::BetStatus::LOST, "simulate"),
         settled("a00000000009", "20261215009", core::BetStatus::LOST, "simulate"),
         settled("a00000000010", "20261215010", core::BetStatus::LOST, "simulate")});
    panel_->_refresh_records();
    // Four more losses take 24 from 21.20 and leave -2.80. The sign flips for the simulated row
    // alone, which shows that neither the sum nor the colour is shared with the real row.
    EXPECT_EQ(stat(BetMode::SIMULATE, 5), "-2.80");
    EXPECT_NE(panel_->stat_label(BetMode::SIMULATE, 5)->styleSheet().indexOf("#c0392b"), -1);
    EXPECT_EQ(stat(BetMode::REAL, 5), "+13.60");
}

// One losing simulated bet and one winning real bet are enough for each mode to draw a line of its
// own away from the zero start.
TEST_F(RecordsPanelTest, CurveSitsBesideTheStatisticsAndDrawsBothModes) {
    add({settled("d00000000001", "20261215001", core::BetStatus::LOST, "simulate"),
         settled("d00000000002", "20261215002", core::BetStatus::WON, "real")});
    card_->resize(680, 420);
    card_->show();
    panel_->_refresh_records();
    ASSERT_TRUE(testing::wait_until([&] { return card_->isVisible(); }));
    auto* view = panel_->day_curve_view();
    const QRect stats = panel_->findChild<QFrame*>("record_stats")->geometry();
    // Beside means two things here: the curve begins no further left than the right edge of the
    // figures, and its top lies above their bottom edge. Without the second check a curve placed
    // below them could pass.
    EXPECT_GE(view->geometry().left(), stats.right());
    EXPECT_LT(view->geometry().top(), stats.bottom());
    EXPECT_GE(view->width(), view->minimumSizeHint().width());

    EXPECT_TRUE(paints_colour(*view, SIMULATED_CURVE_COLOUR));
    EXPECT_TRUE(paints_colour(*view, REAL_CURVE_COLOUR));

    ASSERT_TRUE(store_->clear_records().ok());
    panel_->_refresh_records();
    // An empty day must give a curve with no points for either mode, and the repaint must lose the
    // old line, not just the data behind it.
    EXPECT_EQ(view->curve(), DayCurve{});
    EXPECT_FALSE(paints_colour(*view, SIMULATED_CURVE_COLOUR));
}

TEST_F(RecordsPanelTest, DeleteAsksFirstAndPassesOverVanishedRecords) {
    add({settled("b00000000001", "20261215001", core::BetStatus::LOST, "simulate"),
         settled("b00000000002", "20261215002", core::BetStatus::LOST, "simulate"),
         settled("b00000000003", "20261215003", core::BetStatus::WON, "simulate")});
    panel_->_refresh_records();

    // Nothing is selected yet, so the panel only informs and asks no question.
    panel_->_delete_selected_record();
    EXPECT_EQ(prompter_->boxes(),
              (std::vector<Box>{{"information", "提示", "请先选中要删除的记录"}}));

    // Rows 0 and 2 are the newest and the oldest record, b00000000003 and b00000000001.
    select_rows({0, 2});
    prompter_->answer_next({false});
    panel_->_delete_selected_record();
    EXPECT_EQ(prompter_->boxes().back(),
              (Box{"question", "确认删除", "确定删除选中的 2 条记录？"}));
    // The answer was no, so all three records are still in the file.
    EXPECT_EQ(store_->load_records().size(), 3u);

    // One of the two goes meanwhile; the other is still deleted, without a message.
    ASSERT_TRUE(store_->delete_record_by_id("b00000000003").ok());
    // The panel has not been refreshed since the record left the store, so the table still shows
    // it and both rows are still selected. The delete therefore works with one id that the store
    // no longer has.
    prompter_->answer_next({true});
    const auto boxes_before = prompter_->boxes().size();
    panel_->_delete_selected_record();
    // Exactly one more box: the question itself. A message about the vanished record would make it
    // two.
    EXPECT_EQ(prompter_->boxes().size(), boxes_before + 1);
    EXPECT_EQ(table_ids(), (std::vector<std::string>{"b00000000002"}));
    EXPECT_EQ(store_->load_records().size(), 1u);
    // The delete refreshed the figures too. Only the lost b00000000002 remains, so no hit in one
    // settled bet.
    EXPECT_EQ(stat(BetMode::SIMULATE, 2), "0.0% (0/1)");
}

// Guards the rule that the selection is turned into record ids before the question opens. Row
// numbers read after the answer could point at other records.
TEST_F(RecordsPanelTest, DeleteRemovesTheRecordsSelectedWhateverMovesWhileAsking) {
    add({settled("d00000000001", "20261215001", core::BetStatus::LOST, "simulate"),
         settled("d00000000002", "20261215002", core::BetStatus::WON, "simulate")});
    panel_->_refresh_records();
    select_rows({1});  // the older record
    // While the box is open a new bet goes on top and the table refreshes.
    prompter_->while_asking([this] {
        add({settled("d00000000003", "20261215003", core::BetStatus::PENDING, "simulate")});
        panel_->_refresh_records();
    });
    prompter_->answer_next({true});
    panel_->_delete_selected_record();
    // The new bet pushed the chosen record from row 1 to row 2 and put d00000000002 in its old
    // place. Deleting by the old row number would have removed that one; d00000000001 must be the
    // one that is gone.
    EXPECT_EQ(table_ids(), (std::vector<std::string>{"d00000000003", "d00000000002"}));
}

TEST_F(RecordsPanelTest, ClearAsksFirstAndEmptiesTodaysFile) {
    // With no records the panel informs and does not ask, so no answer has to be prepared.
    panel_->_clear_all_records();
    EXPECT_EQ(prompter_->boxes(), (std::vector<Box>{{"information", "提示", "当前没有投注记录"}}));

    add({settled("c00000000001", "20261215001", core::BetStatus::WON, "simulate"),
         settled("c00000000002", "20261215002", core::BetStatus::LOST, "real")});
    panel_->_refresh_records();
    prompter_->answer_next({false});
    panel_->_clear_all_records();
    const Box question{"question", "确认清空", "确定清空今日全部投注记录？此操作不可恢复。"};
    EXPECT_EQ(prompter_->boxes().back(), question);
    // A refusal leaves both rows, and the question names all of today's records because clearing
    // does not look at the mode.
    EXPECT_EQ(panel_->model().rowCount(), 2);

    prompter_->answer_next({true});
    panel_->_clear_all_records();
    EXPECT_EQ(prompter_->boxes().back(), question);
    EXPECT_EQ(panel_->model().rowCount(), 0);
    // Clearing empties the day file but does not remove it.
    EXPECT_TRUE(std::filesystem::exists(store_->day_file()));
    EXPECT_TRUE(store_->load_records(std::nullopt, false).empty());
    // With no settled bets the rate has no count in brackets, and no division by zero shows up in
    // it. The profit keeps its plus sign at zero.
    EXPECT_EQ(stat(BetMode::SIMULATE, 2), "0.0%");
    EXPECT_EQ(stat(BetMode::SIMULATE, 5), "+0.00");
    EXPECT_EQ(stat(BetMode::REAL, 5), "+0.00");
}

TEST_F(RecordsPanelTest, APastDayIsShownReadOnlyAndTodayFollowsTheClock) {
    const core::Day yesterday = *core::parse_day("2026-12-14");
    ASSERT_TRUE(
        store_->add_record(settled("d1", "20261214001", core::BetStatus::WON, "real"), yesterday)
            .ok());
    ASSERT_TRUE(
        store_
            ->add_record(settled("d2", "20261214002", core::BetStatus::LOST, "simulate"), yesterday)
            .ok());
    // An element a tidy-up would drop: a past day's file is shown as it is, never rewritten.
    const auto past_file = store_->day_file(yesterday);
    std::string past = core::read_file(past_file).value();
    // Puts a bare number in as the first element, right after the opening character of the file.
    // The two real records must still load around it.
    past.insert(1, "\n  7,");
    ASSERT_TRUE(core::write_file_atomically(past_file, past).ok());
    add({settled("d3", "20261215001", core::BetStatus::WON, "simulate")});
    panel_->_refresh_records();
    auto* picker = panel_->day_picker();
    EXPECT_EQ(picker->date(), QDate(2026, 12, 15));

    // A day typed over the field is the day shown once typed whole; a day to come shows today.
    const auto type_day = [&](const QString& typed) {
        // Types the way a user does: focus, select all, the text, then Enter to have it taken.
        picker->setFocus();
        QTest::keyClick(picker, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(picker, typed);
        QTest::keyClick(picker, Qt::Key_Return);
    };
    // The clock says the 15th, so the 17th is still to come and the picker falls back to today.
    type_day("2026-12-17");
    EXPECT_EQ(picker->date(), QDate(2026, 12, 15));
    EXPECT_EQ(table_ids(), (std::vector<std::string>{"d3"}));
    type_day("2026-12-14");
    EXPECT_EQ(picker->date(), QDate(2026, 12, 14));
    EXPECT_EQ(table_ids(), (std::vector<std::string>{"d2", "d1"}));
    // Changes the day from code as well, there and back. The table has to follow the picker's date
    // whichever way it was set.
    picker->setDate(QDate(2026, 12, 15));
    picker->setDate(QDate(2026, 12, 14));
    EXPECT_EQ(table_ids(), (std::vector<std::string>{"d2", "d1"}));
    EXPECT_EQ(stat(BetMode::SIMULATE, 2), "0.0% (0/1)");
    EXPECT_EQ(stat(BetMode::REAL, 2), "100.0% (1/1)");
    auto* delete_button = testing::find_child<QPushButton>(*panel_, "delete_records_button");
    auto* clear_button = testing::find_child<QPushButton>(*panel_, "clear_records_button");
    EXPECT_FALSE(delete_button->isEnabled());
    EXPECT_FALSE(clear_button->isEnabled());
    // The buttons are off, but the two methods are called directly all the same. They have to
    // refuse a past day by themselves, without opening a box.
    select_rows({0, 1});
    panel_->_delete_selected_record();
    panel_->_clear_all_records();
    EXPECT_TRUE(prompter_->boxes().empty());
    // The refresh after each tick stays on the picked day.
    panel_->_refresh_records();
    EXPECT_EQ(table_ids(), (std::vector<std::string>{"d2", "d1"}));
    // Compares the whole text, stray number included, after showing, refreshing and the refused
    // delete and clear. Any rewrite by the panel would show here.
    EXPECT_EQ(core::read_file(past_file), past);

    // Back on today the buttons work again, and yesterday's real win no longer counts in the
    // figures.
    picker->setDate(QDate(2026, 12, 15));
    EXPECT_EQ(table_ids(), (std::vector<std::string>{"d3"}));
    EXPECT_TRUE(delete_button->isEnabled());
    EXPECT_TRUE(clear_button->isEnabled());
    EXPECT_EQ(stat(BetMode::REAL, 2), "0.0%");
    // Past midnight the table moves on to the new day.
    clock_->advance(24h);
    // The clock now says noon on the 16th. The picker stood on today and not on a day picked from
    // the past, so the refresh moves it along to the new, empty day.
    panel_->_refresh_records();
    EXPECT_TRUE(table_ids().empty());
    EXPECT_EQ(picker->date(), QDate(2026, 12, 16));
}

TEST_F(RecordsPanelTest, TheTableGrowsWithTheCardAndShowsEveryColumn) {
    add({settled("e00000000001", "2026121517000001", core::BetStatus::WON, "simulate")});
    panel_->_refresh_records();
    // The fixture gives the card no layout. This one, without margins, makes the panel as large as
    // the card, so resizing the card resizes the panel.
    auto* layout = new QVBoxLayout(card_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel_);
    card_->show();
    auto* table = panel_->table();
    // Resizes the card and waits until it really has that size. A window that cannot take the size
    // makes this false, and the test stops before measuring anything.
    const auto fits = [&](int width, int height) {
        card_->resize(width, height);
        return testing::wait_until([&] { return card_->size() == QSize(width, height); });
    };
    const auto columns_width = [&] {
        int columns = 0;
        for (int i = 0; i < panel_->model().columnCount(); ++i) columns += table->columnWidth(i);
        return columns;
    };
    // As wide as the card is in a window of the default size: every column in view, no
    // scrolling.
    ASSERT_TRUE(fits(640, 400));
    // Lets the pending layout and column sizing run before the widths are read.
    testing::spin_events(std::chrono::milliseconds(50));
    EXPECT_LE(columns_width(), table->viewport()->width());
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    // A day's issue number shows whole there, not cut to "2026…1440".
    EXPECT_GE(table->columnWidth(1),
              QFontMetrics(table->font()).horizontalAdvance("202612151440") + 8);
    // At its narrowest, as in a window of the smallest width, the figures stay whole and the
    // table scrolls sideways.
    ASSERT_TRUE(fits(card_->minimumSizeHint().width(), 400));
    // Same pause after the resize: the widths and the scroll bar are only right once the events
    // have been handled.
    testing::spin_events(std::chrono::milliseconds(50));
    const auto* figures = panel_->findChild<QFrame*>("record_stats");
    ASSERT_NE(figures, nullptr);
    EXPECT_GE(figures->width(), figures->minimumSizeHint().width());
    EXPECT_GT(columns_width(), table->viewport()->width());
    EXPECT_TRUE(table->horizontalScrollBar()->isVisible());
    // A long issue number stays whole in its tooltip.
    const auto issue = panel_->model().index(0, 1);
    EXPECT_EQ(panel_->model().data(issue, Qt::ToolTipRole).toString(), "2026121517000001");
    EXPECT_EQ(table->textElideMode(), Qt::ElideMiddle);

    // Taken at a card height of 400. The card then grows by 600, and more than half of that has to
    // reach the table.
    const int small_height = table->height();
    ASSERT_TRUE(fits(900, 1000));
    testing::spin_events(std::chrono::milliseconds(50));
    EXPECT_GT(table->height(), small_height + 300);
    EXPECT_GE(table->viewport()->height() / RECORDS_ROW_HEIGHT, 20);
    // On a wide card the columns fill the viewport exactly, with no empty strip at the right and
    // no sideways scrolling.
    EXPECT_EQ(columns_width(), table->viewport()->width());
}

}  // namespace
}  // namespace zelmoro::ui
