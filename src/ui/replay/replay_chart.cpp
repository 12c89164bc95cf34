#include "ui/replay/replay_chart.hpp"

#include <QAreaSeries>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>

#include "ui/look.hpp"

namespace zelmoro::ui {
namespace {

constexpr double SHORT_SPAN_MS = 2 * 60 * 60 * 1000.0;

QList<QPointF> qt_points(const std::vector<ChartPoint>& points) {
    QList<QPointF> list;
    list.reserve(static_cast<qsizetype>(points.size()));
    for (const auto& point : points) list.append({point.time_ms, point.value});
    return list;
}

}  // namespace

ReplayChart::ReplayChart(std::shared_ptr<const core::Clock> clock, QWidget* parent)
    : QChartView(parent), clock_(std::move(clock)) {
    setRenderHint(QPainter::Antialiasing);
    auto* chart = new QChart();
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    time_axis_ = new QDateTimeAxis(chart);
    time_axis_->setLabelsFont(text_font(8));
    value_axis_ = new QValueAxis(chart);
    value_axis_->setTitleText("累计盈亏");
    value_axis_->setLabelFormat("%.0f");
    value_axis_->setLabelsFont(text_font(8));
    // A date axis put on the chart with an empty range (its default) never draws its labels,
    // whatever range it gets later.
    show_empty_axes();
    chart->addAxis(time_axis_, Qt::AlignBottom);
    chart->addAxis(value_axis_, Qt::AlignLeft);
    // The view made a chart of its own, which setChart hands back to us rather than deleting.
    QChart* made_by_the_view = this->chart();
    setChart(chart);
    delete made_by_the_view;
    setMinimumHeight(220);
}

void ReplayChart::clear_lines() {
    // removeAllSeries deletes the series it removes, so the pointers kept in series_ and drawdown_
    // must be dropped together with it.
    chart()->removeAllSeries();
    series_.clear();
    drawdown_ = nullptr;
    shaded_.reset();
    lines_.clear();
}

void ReplayChart::set_lines(std::vector<ChartLine> lines) {
    clear_lines();
    lines_ = std::move(lines);
    double first = 0, last = 0, low = 0, high = 0;
    bool any = false;
    for (const auto& line : lines_) {
        for (const auto& point : line.running) {
            first = any ? std::min(first, point.time_ms) : point.time_ms;
            last = any ? std::max(last, point.time_ms) : point.time_ms;
            low = std::min(low, point.value);
            high = std::max(high, point.value);
            any = true;
        }
    }
    // The ranges before any line, and each line's points last: every change of a range or an
    // axis redraws every line already drawn.
    if (!any) {
        show_empty_axes();
        return;
    }
    // A replay stopped within minutes would show one minute under every tick.
    time_axis_->setFormat(last - first < SHORT_SPAN_MS ? "HH:mm:ss" : "MM-dd HH:mm");
    time_axis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first)),
                         QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(last)));
    const double pad = std::max(1.0, (high - low) * 0.05);
    value_axis_->setRange(low - pad, high + pad);
}

void ReplayChart::show_empty_axes() {
    // The hours of today, without a date that could read as one to come.
    const auto span = empty_chart_span(core::local_day(clock_->now()));
    time_axis_->setFormat("HH:mm");
    time_axis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(span.first_ms)),
                         QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(span.last_ms)));
    value_axis_->setRange(-10, 10);
}

bool ReplayChart::add_next_line() {
    if (series_.size() >= lines_.size()) return false;
    const auto& line = lines_[series_.size()];
    auto* series = new QLineSeries(chart());
    series->setName(qt_text(line.label));
    attach(series);
    series->replace(qt_points(line.running));
    series_.push_back(series);
    return true;
}

// A series must be on the chart before an axis can be attached to it; the chart owns it from then
// on.
void ReplayChart::attach(QAbstractSeries* series) {
    chart()->addSeries(series);
    series->attachAxis(time_axis_);
    series->attachAxis(value_axis_);
}

void ReplayChart::shade(std::optional<std::size_t> index) {
    if (drawdown_) {
        // removeSeries hands ownership back, so the old band is deleted here. Its two edge lines
        // go with it because they were made its children below.
        chart()->removeSeries(drawdown_);
        delete drawdown_;
        drawdown_ = nullptr;
    }
    shaded_.reset();
    if (!index || *index >= lines_.size() || lines_[*index].running.empty()) return;
    auto* upper = new QLineSeries();
    auto* lower = new QLineSeries();
    drawdown_ = new QAreaSeries(upper, lower);
    upper->setParent(drawdown_);
    lower->setParent(drawdown_);
    drawdown_->setName(qt_text(lines_[*index].label + " 回撤"));
    QColor fill(RED);
    fill.setAlpha(70);
    drawdown_->setBrush(fill);
    drawdown_->setPen(Qt::NoPen);
    attach(drawdown_);
    upper->replace(qt_points(lines_[*index].high));
    lower->replace(qt_points(lines_[*index].running));
    shaded_ = index;
}

}  // namespace zelmoro::ui
