#pragma once

#include <QWidget>

#include "ui/records/day_curve_rules.hpp"

// The day's running result as a small picture beside the statistics bar: a line for simulated
// and one for real bets over a dashed zero line, each mode's result at the right.
namespace zelmoro::ui {

inline constexpr const char* SIMULATED_CURVE_COLOUR = "#0984e3";
inline constexpr const char* REAL_CURVE_COLOUR = "#e17055";

class DayCurveView final : public QWidget {
public:
    explicit DayCurveView(QWidget* parent = nullptr);

    void set_curve(DayCurve curve);
    const DayCurve& curve() const { return curve_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DayCurve curve_;
};

}  // namespace zelmoro::ui
