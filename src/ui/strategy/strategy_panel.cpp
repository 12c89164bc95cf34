/*
 * Builds the strategy form and keeps its choices, hint lines and plan statistics in step. Plan and
 * position changes, from a click or from code, go through the same setters, which store the value,
 * check the matching button and run the change handlers; the strategy itself is read from its
 * radio button. A lottery switch rebuilds the position and plan buttons and then sends the
 * normalized values through those setters. Statistics are loaded on a separate thread and come
 * back to the labels through the event loop.
 */
#include "ui/strategy/strategy_panel.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <thread>
#include <utility>

#include "core/catalogue.hpp"
#include "feeds/expert_feed.hpp"
#include "ui/look.hpp"
#include "ui/strategy/strategy_hints.hpp"

namespace zelmoro::ui {

namespace {

QSpinBox* make_count_box(int value, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(1, 10);
    // A stored value outside the range is pulled to its nearer end: 0 is shown as 1, 25 as 10.
    box->setValue(std::clamp(value, 1, 10));
    box->setFixedWidth(chars_wide(box, 4) + 16);
    return box;
}

// Removes every widget and spacing of a layout.
void clear_layout(QLayout* layout) {
    // A layout item does not own its widget, so both are deleted. For a spacing the widget is null
    // and the first delete does nothing. Deleting a plan's column widget takes its button and
    // label with it, as they are its children.
    while (auto* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

}  // namespace

StrategyPanel::StrategyPanel(const core::AppSettings& settings, std::shared_ptr<EventLoop> loop,
                             std::function<core::AppSettings()> settings_for_stats, QWidget* parent)
    : QWidget(parent),
      loop_(std::move(loop)),
      settings_for_stats_(std::move(settings_for_stats)),
      lot_code_(settings.lot_code),
      history_rows_(settings.expert_history_rows),
      expert_plan_(core::normalize_expert_plan(settings.expert_plan, settings.lot_code)),
      bet_position_(settings.bet_position) {
    auto* layout = new QVBoxLayout(this);
    // The left column is short of height on a 860-pixel window: keep the rows tight.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    grid->addWidget(new QLabel("当前方案", this), 0, 0);
    auto* strategy_row = new QHBoxLayout();
    strategy_expert_ = new QRadioButton("专家计划", this);
    strategy_ai_ = new QRadioButton("AI计划", this);
    auto* strategies = new QButtonGroup(this);
    strategies->addButton(strategy_expert_);
    strategies->addButton(strategy_ai_);
    (core::normalize_bet_strategy(settings.bet_strategy) == "ai" ? strategy_ai_ : strategy_expert_)
        ->setChecked(true);
    for (auto* choice : {strategy_expert_, strategy_ai_}) {
        // The clicked signal comes from the user's action and not from setChecked, so code that
        // changes the choice has to call the handler itself, as set_bet_strategy does.
        connect(choice, &QRadioButton::clicked, this, [this] { _on_bet_strategy_changed(); });
        strategy_row->addWidget(choice);
    }
    strategy_row->addWidget(make_hint("（专家计划可能不会每期都投注，AI计划每期都会投注）", this));
    strategy_row->addStretch(1);
    grid->addLayout(strategy_row, 0, 1);

    grid->addWidget(new QLabel("专家计划", this), 1, 0);
    plan_box_ = new QWidget(this);
    plan_row_ = new QHBoxLayout(plan_box_);
    plan_row_->setContentsMargins(0, 0, 0, 0);
    // Each plan button sits in a column widget of its own, where Qt's exclusivity among siblings
    // does not reach the others. The group is what allows only one plan to be checked.
    plans_ = new QButtonGroup(this);
    grid->addWidget(plan_box_, 1, 1);

    grid->addWidget(new QLabel("AI计划", this), 2, 0);
    auto* ai_row = new QHBoxLayout();
    ai_row->addWidget(new QLabel("码数", this));
    ai_plan_code_count_ = make_count_box(settings.ai_plan_code_count, this);
    ai_row->addWidget(ai_plan_code_count_);
    ai_row->addWidget(new QLabel("期数", this));
    ai_plan_periods_ = make_count_box(settings.ai_plan_periods, this);
    ai_row->addWidget(ai_plan_periods_);
    ai_row->addWidget(make_hint("（最终投注码数以上方设置的投注码数为准）", this));
    ai_row->addStretch(1);
    grid->addLayout(ai_row, 2, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* position_row = new QHBoxLayout();
    position_row->addWidget(new QLabel("投注位置", this), 0, Qt::AlignTop);
    position_box_ = new QWidget(this);
    position_grid_ = new QGridLayout(position_box_);
    position_grid_->setContentsMargins(0, 0, 0, 0);
    position_grid_->setVerticalSpacing(0);
    positions_ = new QButtonGroup(this);
    // The groups live as long as the panel, so these connections, made once, also serve the
    // buttons that later rebuilds add. idClicked does not fire on setChecked, so set_bet_position
    // does not call itself again.
    connect(positions_, &QButtonGroup::idClicked, this, [this](int id) { set_bet_position(id); });
    connect(plans_, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        set_expert_plan(button->property("plan_key").toString().toStdString());
    });
    position_row->addWidget(position_box_);
    position_row->addStretch(1);
    layout->addLayout(position_row);

    expert_status_ = make_label("", text_font(9), "#0984e3", this);
    ai_plan_status_ = make_label("", text_font(9), "#8e44ad", this);
    layout->addWidget(expert_status_);
    layout->addWidget(ai_plan_status_);

    // The rebuilds end in the setters, which write to expert_status_, so the hint labels must
    // exist before this point.
    _rebuild_position_radios();
    _rebuild_expert_plan_radios();
    show_expert_hint();
    show_ai_plan_hint();
    _sync_strategy_panel_state();
    // Set last, so that the position write made by the rebuild above does not yet ask for the
    // form's settings.
    built_ = true;
}

std::string StrategyPanel::bet_strategy() const {
    return strategy_ai_->isChecked() ? "ai" : "expert";
}

std::string StrategyPanel::ai_plan_code_count_text() const {
    return ai_plan_code_count_->text().toStdString();
}

std::string StrategyPanel::ai_plan_periods_text() const {
    return ai_plan_periods_->text().toStdString();
}

// Anything that does not normalize to "ai" selects the expert plan.
void StrategyPanel::set_bet_strategy(const std::string& strategy) {
    (core::normalize_bet_strategy(strategy) == "ai" ? strategy_ai_ : strategy_expert_)
        ->setChecked(true);
    _on_bet_strategy_changed();
}

void StrategyPanel::set_expert_plan(const std::string& plan_key) {
    expert_plan_ = plan_key;
    for (auto* button : plans_->buttons()) {
        // Plan keys are texts, so a button is found by the property it was given in the rebuild
        // and not by a group id.
        if (button->property("plan_key").toString().toStdString() == plan_key) {
            button->setChecked(true);
        }
    }
    _on_expert_plan_changed();
}

void StrategyPanel::set_bet_position(int position) {
    // Stored before the handlers run, because the hint they write reads bet_position_.
    bet_position_ = position;
    if (auto* button = positions_->button(position)) {
        button->setChecked(true);
    }
    // The expert hint names the position too, so it is rewritten here as after a plan change.
    _on_expert_plan_changed();
    _on_bet_position_changed();
}

void StrategyPanel::set_lottery(const std::string& lot_code) {
    // Must come first: both rebuilds read lot_code_ for their names, plans and normalization.
    lot_code_ = lot_code;
    _rebuild_position_radios();
    _rebuild_expert_plan_radios();
    show_expert_hint();
}

std::string StrategyPanel::_format_expert_plan_hint() const {
    // The ui:: qualifier is needed: the member has the same name and hides the free function.
    return ui::_format_expert_plan_hint(lot_code_, expert_plan_, bet_position_);
}

std::string StrategyPanel::_format_ai_plan_hint() const {
    return ui::_format_ai_plan_hint(lot_code_, ai_plan_code_count_text(), ai_plan_periods_text(),
                                    bet_position_);
}

void StrategyPanel::show_expert_hint() {
    expert_status_->setText(qt_text(_format_expert_plan_hint()));
}

void StrategyPanel::show_ai_plan_hint() {
    ai_plan_status_->setText(qt_text(_format_ai_plan_hint()));
}

void StrategyPanel::_on_bet_strategy_changed() {
    // The panel brings its own display up to date before the signal, so a receiver finds the new
    // strategy in place.
    show_ai_plan_hint();
    _sync_strategy_panel_state();
    emit bet_strategy_changed();
}

void StrategyPanel::_on_expert_plan_changed() { show_expert_hint(); }

void StrategyPanel::_on_bet_position_changed() {
    // While the window is still being built its form cannot be read; its first poll brings
    // the statistics.
    if (built_) {
        _refresh_plan_stats_async();
    }
}

void StrategyPanel::_sync_strategy_panel_state() {
    const bool ai = bet_strategy() == "ai";
    // Disabling the container disables every choice and statistics label inside it.
    plan_box_->setEnabled(!ai);
    expert_status_->setVisible(!ai);
    ai_plan_status_->setVisible(ai);
}

void StrategyPanel::_rebuild_position_radios() {
    // buttons() returns a list of its own, so taking buttons out of the group does not disturb the
    // loop.
    for (auto* button : positions_->buttons()) {
        positions_->removeButton(button);
    }
    clear_layout(position_grid_);
    const auto names = core::position_names_for(lot_code_);
    for (int position = 1; position <= static_cast<int>(names.size()); ++position) {
        auto* choice =
            new QRadioButton(qt_text(names[static_cast<std::size_t>(position - 1)]), position_box_);
        // The 1-based position is the button's id, by which set_bet_position finds it again.
        positions_->addButton(choice, position);
        const auto cell = position_grid_cell(position);
        position_grid_->addWidget(choice, cell.row, cell.column);
    }
    // The position kept from the former lottery is fitted to the new one. Going through the setter
    // also checks its button and, once the panel is built, starts a load of the statistics.
    set_bet_position(core::normalize_bet_position(core::Json(bet_position_), lot_code_));
}

void StrategyPanel::_rebuild_expert_plan_radios() {
    for (auto* button : plans_->buttons()) {
        plans_->removeButton(button);
    }
    clear_layout(plan_row_);
    // The labels were deleted along with their columns just above, so the stored pointers must go
    // as well.
    _plan_stat_labels.clear();
    // The new lottery may not have the plan that was chosen before; the key is normalized before a
    // button is looked up for it.
    expert_plan_ = core::normalize_expert_plan(expert_plan_, lot_code_);
    for (const auto& key : sorted_plan_keys(lot_code_)) {
        auto* column = new QWidget(plan_box_);
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 6, 0);
        stack->setSpacing(0);
        auto* choice = new QRadioButton(qt_text(core::expert_plan_label(key)), column);
        choice->setProperty("plan_key", qt_text(key));
        plans_->addButton(choice);
        stack->addWidget(choice);
        auto* stat = make_label("—", number_font(10), "#636e72", column);
        stat->setAlignment(Qt::AlignCenter);
        stack->addWidget(stat);
        _plan_stat_labels[key] = stat;
        plan_row_->addWidget(column);
    }
    auto* caption = make_hint(qt_text(plan_stat_caption(history_rows_)), plan_box_);
    caption->setObjectName("plan_stat_caption");
    plan_row_->addWidget(caption, 0, Qt::AlignBottom);
    plan_row_->addStretch(1);
    set_expert_plan(expert_plan_);
}

void StrategyPanel::_update_plan_stat_labels(const PlanStatistics& statistics) {
    // The loop follows the labels and not the statistics: a plan without a result gets "—", and a
    // result without a label is passed over.
    for (const auto& [key, label] : _plan_stat_labels) {
        label->setText(qt_text(plan_stat_text(statistics, key)));
    }
}

void StrategyPanel::_refresh_plan_stats_async() {
    // The settings are read here, on the calling thread, and moved into the worker, which
    // therefore never reads the form. The worker shares ownership of the loop, so a load may
    // finish after the panel is gone.
    core::AppSettings settings = settings_for_stats_();
    std::thread([loop = loop_, panel = QPointer<StrategyPanel>(this),
                 settings = std::move(settings)] {
        auto statistics = feeds::load_all_plan_first_wins(settings);
        // Widgets may be changed only on the GUI thread, so the result is handed to the loop. The
        // QPointer turns null when the panel is destroyed, and a late result is then dropped.
        loop->post([panel, statistics = std::move(statistics)] {
            if (panel) {
                panel->_update_plan_stat_labels(statistics);
            }
        });
    }).detach();
}

// Null for a key without a label. The pointer holds only until the next plan rebuild, which
// deletes the labels.
QLabel* StrategyPanel::plan_stat_label(const std::string& plan_key) const {
    const auto it = _plan_stat_labels.find(plan_key);
    return it == _plan_stat_labels.end() ? nullptr : it->second;
}

}  // namespace zelmoro::ui
