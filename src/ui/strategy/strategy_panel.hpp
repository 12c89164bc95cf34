#pragma once

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/models.hpp"
#include "ui/event_loop.hpp"

// The strategy part of the settings card: strategy choice, expert plans with their statistics,
// AI plan boxes, position choices and the hint line of the chosen strategy.
namespace zelmoro::ui {

using PlanStatistics = std::map<std::string, std::optional<int>>;

class StrategyPanel final : public QWidget {
    Q_OBJECT

public:
    // `settings_for_stats` gives the settings the plan statistics are loaded for (the form's
    // silent reading, else the current settings); it runs on the GUI thread.
    StrategyPanel(const core::AppSettings& settings, std::shared_ptr<EventLoop> loop,
                  std::function<core::AppSettings()> settings_for_stats, QWidget* parent = nullptr);

    // The form's values.
    std::string bet_strategy() const;
    std::string expert_plan() const { return expert_plan_; }
    int bet_position() const { return bet_position_; }
    std::string ai_plan_code_count_text() const;
    std::string ai_plan_periods_text() const;

    // Writes fire their watches even when the value stays the same.
    void set_bet_strategy(const std::string& strategy);
    void set_expert_plan(const std::string& plan_key);
    void set_bet_position(int position);

    // A lottery switch: position and plan choices for the lottery, and the expert hint.
    void set_lottery(const std::string& lot_code);

    std::string _format_expert_plan_hint() const;
    std::string _format_ai_plan_hint() const;
    void show_expert_hint();
    void show_ai_plan_hint();

    void _update_plan_stat_labels(const PlanStatistics& statistics);
    void _refresh_plan_stats_async();
    void _sync_strategy_panel_state();

    QLabel* plan_stat_label(const std::string& plan_key) const;
    QLabel* expert_status_label() const { return expert_status_; }
    QLabel* ai_plan_status_label() const { return ai_plan_status_; }
    QWidget* plan_choices() const { return plan_box_; }
    QButtonGroup* position_choices() const { return positions_; }

signals:
    // After the panel took a new strategy; the window then sets its status line.
    void bet_strategy_changed();

private:
    void _on_bet_strategy_changed();
    void _on_expert_plan_changed();
    void _on_bet_position_changed();
    void _rebuild_position_radios();
    void _rebuild_expert_plan_radios();

    std::shared_ptr<EventLoop> loop_;
    std::function<core::AppSettings()> settings_for_stats_;
    std::string lot_code_;
    int history_rows_ = 12;  // the rows each plan's statistic counts over
    std::string expert_plan_;
    int bet_position_ = 1;
    bool built_ = false;

    QRadioButton* strategy_expert_ = nullptr;
    QRadioButton* strategy_ai_ = nullptr;
    QWidget* plan_box_ = nullptr;
    QHBoxLayout* plan_row_ = nullptr;
    QButtonGroup* plans_ = nullptr;
    std::map<std::string, QLabel*> _plan_stat_labels;
    QSpinBox* ai_plan_code_count_ = nullptr;
    QSpinBox* ai_plan_periods_ = nullptr;
    QWidget* position_box_ = nullptr;
    QGridLayout* position_grid_ = nullptr;
    QButtonGroup* positions_ = nullptr;
    QLabel* expert_status_ = nullptr;
    QLabel* ai_plan_status_ = nullptr;
};

}  // namespace zelmoro::ui
