/*
 * Paints a finished DayCurve into a small framed box: a dashed zero line, then a line and a result
 * text for each mode that has points. The curve arrives through set_curve, which stores it and
 * asks Qt for a repaint; paintEvent reads the stored curve and leaves it unchanged. Both modes
 * share one scale on each axis, so their lines can be compared directly.
 */
#include "ui/records/day_curve_view.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "core/numbers.hpp"
#include "ui/look.hpp"

namespace zelmoro::ui {
namespace {

constexpr int MARGIN = 6;
constexpr int NARROWEST_DRAWN = 60;

}  // namespace

DayCurveView::DayCurveView(QWidget* parent) : QWidget(parent) {
    setObjectName("day_curve");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setToolTip("今日盈亏走势（已结算投注）");
}

// An equal curve is dropped here, so a refresh that changed no settled bet costs no repaint.
void DayCurveView::set_curve(DayCurve curve) {
    if (curve == curve_) return;
    curve_ = std::move(curve);
    update();
}

QSize DayCurveView::sizeHint() const { return {220, 48}; }

// In a window near its smallest the curve gives way to the figures beside it.
QSize DayCurveView::minimumSizeHint() const { return {0, 40}; }

void DayCurveView::paintEvent(QPaintEvent*) {
    // Squeezed to a sliver, a curve or a cut legend would only mislead.
    if (width() < NARROWEST_DRAWN) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor("#f8f9fa"));
    painter.setPen(QColor("#dfe6e9"));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    const QFont legend_font = number_font(8, true);
    painter.setFont(legend_font);
    const QFontMetrics metrics(legend_font);
    const QRect inner = rect().adjusted(MARGIN, MARGIN, -MARGIN, -MARGIN);
    // Returning here when nothing is settled also keeps x_of below from dividing by zero steps.
    if (curve_.steps == 0) {
        painter.setFont(text_font(8));
        painter.setPen(QColor(HINT_COLOUR));
        painter.drawText(inner, Qt::AlignCenter, "今日暂无结算");
        return;
    }

    // The legend takes the right end: each drawn mode's result in its line's colour.
    struct Line {
        const std::vector<DayCurvePoint>* points;
        const char* colour;
        const char* name;
    };
    const Line lines[] = {{&curve_.simulated, SIMULATED_CURVE_COLOUR, "模拟"},
                          {&curve_.real, REAL_CURVE_COLOUR, "真实"}};
    // Measured on a sample text, not on the actual results, so the plot keeps its width when a
    // figure gains a digit.
    const int legend_width = metrics.horizontalAdvance("模拟 -00000.00");
    const QRect legend(inner.right() - legend_width, inner.top(), legend_width, inner.height());
    const QRectF plot(inner.left(), inner.top(), legend.left() - inner.left() - MARGIN,
                      inner.height());
    const double span = curve_.highest - curve_.lowest;
    // Pixels grow downwards, so a value is placed by its distance from the highest. With highest
    // 30 and lowest -10 the span is 40, and zero lands 30/40 of the way down. As 0 is inside the
    // range, a span of zero means a flat result, drawn through the middle.
    const auto y_of = [&](double value) {
        return span <= 0.0 ? plot.center().y()
                           : plot.top() + (curve_.highest - value) / span * plot.height();
    };
    const auto x_of = [&](int step) {
        return plot.left() + plot.width() * step / static_cast<double>(curve_.steps);
    };

    painter.setPen(QPen(QColor("#b2bec3"), 1, Qt::DashLine));
    painter.drawLine(QPointF(plot.left(), y_of(0.0)), QPointF(plot.right(), y_of(0.0)));

    // Counts modes drawn, not modes listed: a lone real line has its result on the top row.
    int legend_row = 0;
    for (const auto& line : lines) {
        if (line.points->empty()) continue;
        QPainterPath path(QPointF(x_of(line.points->front().step), y_of(0.0)));
        for (const auto& point : *line.points) {
            path.lineTo(x_of(point.step), y_of(point.running));
        }
        painter.setPen(QPen(QColor(line.colour), 1.5));
        painter.drawPath(path);
        const QRect row(legend.left(), legend.top() + legend_row++ * metrics.height(),
                        legend.width(), metrics.height());
        painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter,
                         QString("%1 %2").arg(
                             line.name, qt_text(core::format_signed(line.points->back().running))));
    }
}

}  // namespace zelmoro::ui
