#include "ui/settings/guard_fields.hpp"

#include <QGridLayout>
#include <QVBoxLayout>

#include "ui/look.hpp"
#include "ui/settings/ladder_preview.hpp"

namespace zelmoro::ui {
namespace {

constexpr const char* OFF_TEXT = "关闭";

// A guard takes two grid rows and two grid columns: title and box side by side, the hint below
// across both. Row 1, column 1 puts the title at (2, 2), the box at (2, 3) and the hint at (3, 2).
template <class Box>
Box* add_guard(QGridLayout* grid, int row, int column, const char* title, const char* hint,
               const char* object_name, QWidget* parent) {
    auto* box = new Box(parent);
    box->setObjectName(object_name);
    // Qt shows this text in place of the number when the box is at its minimum, so the ranges set
    // later have to start at 0 for "关闭" to mean 0.
    box->setSpecialValueText(OFF_TEXT);
    grid->addWidget(new QLabel(title, parent), row * 2, column * 2);
    grid->addWidget(box, row * 2, column * 2 + 1);
    grid->addWidget(make_hint(hint, parent), row * 2 + 1, column * 2, 1, 2);
    return box;
}

}  // namespace

GuardFields::GuardFields(const core::AppSettings& settings, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(make_label("保护（0 为关闭）", text_font(9, true), "#2d3436", this));
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);

    loss_streak_ = add_guard<QSpinBox>(grid, 0, 0, "连输停止", "连续未中达到此期数即停止",
                                       "guard_loss_streak", this);
    loss_streak_->setRange(0, 999);
    loss_streak_->setSuffix(" 期");
    loss_streak_->setValue(settings.guard_loss_streak);

    stake_cap_ = add_guard<QSpinBox>(grid, 0, 1, "单注上限", "每码单注不超过此额，倍投停在上限",
                                     "guard_stake_cap", this);
    stake_cap_->setRange(0, 10'000'000);
    stake_cap_->setSuffix(" 元");
    stake_cap_->setValue(settings.guard_stake_cap);

    drawdown_ = add_guard<QDoubleSpinBox>(
        grid, 1, 0, "回撤停止", "今日盈亏自当日高点回落此额即停止", "guard_drawdown", this);
    drawdown_->setRange(0, 100'000'000);
    drawdown_->setDecimals(2);
    drawdown_->setSuffix(" 元");
    drawdown_->setValue(settings.guard_drawdown);

    cooldown_ = add_guard<QSpinBox>(grid, 1, 1, "冷静期", "保护停止后，此时间内再启动需确认",
                                    "guard_cooldown_minutes", this);
    cooldown_->setRange(0, 24 * 60);
    cooldown_->setSuffix(" 分钟");
    cooldown_->setValue(settings.guard_cooldown_minutes);
    grid->setColumnStretch(4, 1);
    layout->addLayout(grid);

    worst_case_ = make_hint("", this);
    worst_case_->setObjectName("ladder_worst_case");
    deepest_step_ = make_hint("", this);
    deepest_step_->setObjectName("ladder_deepest_step");
    layout->addWidget(worst_case_);
    layout->addWidget(deepest_step_);
    for (auto* box : {stake_cap_, loss_streak_}) {
        connect(box, &QSpinBox::valueChanged, this, [this] { emit ladder_limits_changed(); });
    }
}

void GuardFields::read(SettingsForm& form) const {
    form.guard_loss_streak = loss_streak_->value();
    form.guard_stake_cap = stake_cap_->value();
    form.guard_drawdown = drawdown_->value();
    form.guard_cooldown_minutes = cooldown_->value();
}

void GuardFields::show_worst_case(std::string_view amounts_text, int code_count) {
    worst_case_->setText(qt_text(
        ladder_worst_case_text(amounts_text, code_count, stake_cap(), loss_streak_->value())));
}

void GuardFields::show_deepest_step(const betting::LadderRule& ladder,
                                    const std::vector<core::BetRecord>& today) {
    deepest_step_->setText(qt_text(deepest_step_text(ladder, today)));
}

}  // namespace zelmoro::ui
