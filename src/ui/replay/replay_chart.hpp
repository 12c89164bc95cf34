#pragma once

#include <QChartView>
#include <memory>
#include <optional>
#include <vector>

#include "core/clock.hpp"
#include "ui/replay/replay_chart_rules.hpp"

class QAbstractSeries;
class QAreaSeries;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

// The running result of each settings set as a line over the bets' times, and the drawdown of
// one of them shaded between its running high and its running result.
namespace zelmoro::ui {

class ReplayChart final : public QChartView {
public:
    // With no bet to show, the time axis spans the clock's day.
    explicit ReplayChart(std::shared_ptr<const core::Clock> clock, QWidget* parent = nullptr);

    // Sets the axes to the span of every line (today when they hold no point) and keeps the
    // lines; draws none of them yet.
    void set_lines(std::vector<ChartLine> lines);
    // Draws the next kept line, one call at a time so that the window gets a turn between
    // lines; false when every line is drawn.
    bool add_next_line();
    // Shades the drawdown of that line (an index into the shown lines); absent: none.
    void shade(std::optional<std::size_t> line);
    void clear_lines();

    int line_count() const { return static_cast<int>(series_.size()); }
    std::optional<std::size_t> shaded() const { return shaded_; }
    QAreaSeries* drawdown_area() const { return drawdown_; }
    QLineSeries* line(std::size_t index) const { return series_[index]; }

private:
    // Onto the chart and both axes.
    void attach(QAbstractSeries* series);
    void show_empty_axes();

    std::shared_ptr<const core::Clock> clock_;
    std::vector<ChartLine> lines_;
    std::vector<QLineSeries*> series_;
    QAreaSeries* drawdown_ = nullptr;
    std::optional<std::size_t> shaded_;
    QDateTimeAxis* time_axis_ = nullptr;
    QValueAxis* value_axis_ = nullptr;
};

}  // namespace zelmoro::ui
