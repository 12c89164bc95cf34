// The strategy part of the settings card: choices per lottery, statistics, hints, state.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QSignalSpy>
#include <memory>
#include <string>
#include <vector>

#include "manual_event_loop.hpp"
#include "support/temp_dir.hpp"
#include "ui/strategy/strategy_hints.hpp"
#include "ui/strategy/strategy_panel.hpp"
#include "window_support.hpp"

namespace zelmoro::ui {
namespace {

// Builds the strategy panel on a hand-driven event loop and checks how its buttons, labels and
// hint line follow the lottery, plan and strategy. make_panel writes the fixture's settings first
// and then hands the panel a callback that returns them and counts each statistics load. The loads
// go to a local address that refuses them, so the tests depend on no network figures. TearDown
// compares that count with the posts the loop received, which keeps a load from outliving the
// fixture members it uses.
class StrategyPanelTest : public ::testing::Test {
protected:
    // The plan is set to "plan2" whatever the lottery, so a lottery that offers a single plan
    // shows its fallback straight away.
    std::unique_ptr<StrategyPanel> make_panel(const std::string& lot_code, int position,
                                              const std::string& strategy = "expert") {
        settings_.lot_code = lot_code;
        settings_.bet_position = position;
        settings_.bet_strategy = strategy;
        settings_.expert_plan = "plan2";
        // The callback captures the fixture, so a panel must not outlive it; the tests hold theirs
        // in a local that is gone before TearDown.
        return std::make_unique<StrategyPanel>(settings_, loop_, [this] {
            ++stats_loads_;
            return settings_;
        });
    }
    // Every statistics load started has posted its result before the test ends.
    void TearDown() override {
        // A load still running would call back into settings_ and loop_ after they are destroyed,
        // so the test waits for one post per load.
        EXPECT_TRUE(testing::wait_until([this] { return loop_->posts() == stats_loads_; }));
    }
    static std::vector<std::string> position_labels(const StrategyPanel& panel) {
        std::vector<std::string> labels;
        for (auto* button : panel.position_choices()->buttons()) {
            labels.push_back(button->text().toStdString());
        }
        return labels;
    }
    // The position is the button's id, counted from 1, while the returned row and column count
    // from 0.
    static GridCell cell_of(const StrategyPanel& panel, int position) {
        auto* button = panel.position_choices()->button(position);
        // The cast is unchecked: it holds only while the buttons' parent is laid out by a
        // QGridLayout, so a change of layout there needs a change here.
        auto* grid = static_cast<QGridLayout*>(button->parentWidget()->layout());
        // A button missing from the grid leaves row and column at -1, which matches no expected
        // cell.
        int row = -1, column = -1, row_span = 0, column_span = 0;
        grid->getItemPosition(grid->indexOf(button), &row, &column, &row_span, &column_span);
        return {row, column};
    }

    // Nothing listens there: statistics loads fail at once.
    zelmoro::testing::ScopedEnv api_base_{"ZELMORO_API_BASE", "http://127.0.0.1:1"};
    core::AppSettings settings_;
    int stats_loads_ = 0;
    std::shared_ptr<testing::ManualEventLoop> loop_ = std::make_shared<testing::ManualEventLoop>();
};

TEST_F(StrategyPanelTest, PositionChoicesFollowTheLottery) {
    auto panel = make_panel("10037", 7);
    EXPECT_EQ(position_labels(*panel).size(), 10u);
    EXPECT_EQ(cell_of(*panel, 5), (GridCell{0, 4}));
    // Rows hold five buttons: position 6 is (6-1)/5 = row 1 and (6-1)%5 = column 0.
    EXPECT_EQ(cell_of(*panel, 6), (GridCell{1, 0}));
    EXPECT_EQ(cell_of(*panel, 10), (GridCell{1, 4}));
    EXPECT_TRUE(panel->position_choices()->button(7)->isChecked());
    // The settings ask for plan2, but this lottery has one plan, so the line names 计划1.
    EXPECT_EQ(panel->expert_status_label()->text().toStdString(), "当前计划1 · 第七名");

    // Five positions sit in one row; the choice is clamped to the lottery and checked.
    panel->set_lottery("10036");
    EXPECT_EQ(position_labels(*panel),
              (std::vector<std::string>{"第一球", "第二球", "第三球", "第四球", "第五球"}));
    for (int position = 1; position <= 5; ++position) {
        EXPECT_EQ(cell_of(*panel, position), (GridCell{0, position - 1}));
    }
    // Position 7 does not exist among five, so it is pulled down to 5, the nearest one left.
    EXPECT_EQ(panel->bet_position(), 5);
    EXPECT_TRUE(panel->position_choices()->button(5)->isChecked());
    EXPECT_EQ(panel->expert_status_label()->text().toStdString(), "当前计划1 · 第五球");
}

TEST_F(StrategyPanelTest, PlanChoicesInOrderWithTheirStatistics) {
    auto panel = make_panel("10035", 1);
    const std::vector<std::string> keys{"plan1", "plan2", "plan3", "plan4"};
    std::vector<std::string> labels;
    // The labels are gathered in child order, so the comparison below checks the order of the
    // plans as well as their names.
    for (auto* button : panel->plan_choices()->findChildren<QRadioButton*>()) {
        labels.push_back(button->text().toStdString());
        EXPECT_EQ(button->isChecked(), button->text() == "计划2");
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"计划1", "计划2", "计划3", "计划4"}));
    for (const auto& key : keys) {
        // No result has been shown yet, and a dash stands for an unknown count, which a 0 would
        // misstate.
        EXPECT_EQ(panel->plan_stat_label(key)->text().toStdString(), "—");
    }
    // The numbers say what they count.
    auto* caption = zelmoro::testing::find_child<QLabel>(*panel, "plan_stat_caption");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text().toStdString(), "（数字：近12行第1期命中行数）");
    // Called directly, without the loop, to feed each kind of entry: a count, an empty value, a
    // plan left out (plan2) and a key the panel does not offer (plan9), which must do no harm.
    panel->_update_plan_stat_labels({{"plan1", 9}, {"plan3", std::nullopt}, {"plan9", 4}});
    EXPECT_EQ(panel->plan_stat_label("plan1")->text().toStdString(), "9");
    EXPECT_EQ(panel->plan_stat_label("plan2")->text().toStdString(), "—");
    EXPECT_EQ(panel->plan_stat_label("plan3")->text().toStdString(), "—");

    // A lottery with one plan keeps one choice; the chosen plan falls back to it.
    panel->set_lottery("10037");
    // The old buttons must have left the widget by now, since findChildren would also count ones
    // that were merely hidden.
    EXPECT_EQ(panel->plan_choices()->findChildren<QRadioButton*>().size(), 1);
    EXPECT_EQ(panel->plan_stat_label("plan2"), nullptr);
    EXPECT_EQ(panel->expert_plan(), "plan1");
}

TEST_F(StrategyPanelTest, StrategyChoiceSwitchesChoicesAndHintLine) {
    auto panel = make_panel("10037", 2);
    // isVisible is true only once the parent is shown, so without this the checks on the hint
    // lines would fail.
    panel->show();
    // Attached before the first change, so that the count of 1 covers the whole switch.
    QSignalSpy changed(panel.get(), &StrategyPanel::bet_strategy_changed);
    EXPECT_TRUE(panel->plan_choices()->isEnabled());
    EXPECT_TRUE(panel->expert_status_label()->isVisible());
    EXPECT_FALSE(panel->ai_plan_status_label()->isVisible());

    panel->set_bet_strategy("ai");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(panel->bet_strategy(), "ai");
    EXPECT_FALSE(panel->plan_choices()->isEnabled());
    for (auto* child : panel->plan_choices()->findChildren<QWidget*>()) {
        EXPECT_FALSE(child->isEnabled());
    }
    EXPECT_FALSE(panel->expert_status_label()->isVisible());
    EXPECT_TRUE(panel->ai_plan_status_label()->isVisible());
    // Position 2 reads as 亚军 in this lottery; the fixture never sets the AI figures, so 5 and 3
    // are defaults.
    EXPECT_EQ(panel->ai_plan_status_label()->text().toStdString(), "AI计划 · 5码 · 3期 · 亚军");

    // Switching back must undo both effects, the disabled plans and the swapped hint line.
    panel->set_bet_strategy("expert");
    EXPECT_TRUE(panel->plan_choices()->isEnabled());
    EXPECT_TRUE(panel->expert_status_label()->isVisible());
}

}  // namespace
}  // namespace zelmoro::ui
