#pragma once

#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>
#include <QWidget>
#include <string_view>
#include <vector>

#include "betting/stake_ladder.hpp"
#include "core/models.hpp"
#include "ui/settings/settings_form.hpp"

// The protections on the settings card, each a box that reads "关闭" at 0 beside a short hint,
// and under them the ladder's worst case and the deepest step today reached.
namespace zelmoro::ui {

class GuardFields final : public QWidget {
    Q_OBJECT

public:
    GuardFields(const core::AppSettings& settings, QWidget* parent = nullptr);

    void read(SettingsForm& form) const;
    int stake_cap() const { return stake_cap_->value(); }
    void show_worst_case(std::string_view amounts_text, int code_count);
    void show_deepest_step(const betting::LadderRule& ladder,
                           const std::vector<core::BetRecord>& today);

signals:
    // The stake cap or the loss-streak box changed: the worst case depends on both.
    void ladder_limits_changed();

private:
    QSpinBox* loss_streak_ = nullptr;
    QSpinBox* stake_cap_ = nullptr;
    QDoubleSpinBox* drawdown_ = nullptr;
    QSpinBox* cooldown_ = nullptr;
    QLabel* worst_case_ = nullptr;
    QLabel* deepest_step_ = nullptr;
};

}  // namespace zelmoro::ui
