/*
 * Paints a scrollable list of draws straight onto the viewport, without a widget per row.
 * Scrolling and resizing only restart a short timer; when it fires, _redraw_visible works out the
 * row range in drawn_ and asks for a repaint, and paintEvent draws just those rows. The scroll
 * range depends on the number of records and the viewport height, so it is recomputed when either
 * changes.
 */
#include "ui/history/history_canvas.hpp"

#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "core/catalogue.hpp"
#include "ui/look.hpp"

namespace zelmoro::ui {

HistoryCanvas::HistoryCanvas(QWidget* parent)
    : QAbstractScrollArea(parent), text_font_(text_font(9)), ball_font_(ball_font(9, true)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(true);
    fill_background(viewport(), "#ffffff");
    _redraw_after.setSingleShot(true);
    _redraw_after.setInterval(HISTORY_REDRAW_DELAY_MS);
    connect(&_redraw_after, &QTimer::timeout, this, [this] { _redraw_visible(); });
    update_scroll_region();
}

void HistoryCanvas::show_draws(std::vector<core::DrawRecord> draws, std::string lot_code) {
    _records = std::move(draws);
    lot_code_ = std::move(lot_code);
    // The range comes first because it bounds the bar's value. A bar already at 0 reports no
    // change, so the redraw below is called directly.
    update_scroll_region();
    verticalScrollBar()->setValue(0);
    _redraw_visible();
}

void HistoryCanvas::clear_draws() {
    _records.clear();
    drawn_ = {};
    verticalScrollBar()->setRange(0, 0);
    viewport()->update();
}

int HistoryCanvas::view_top() const { return verticalScrollBar()->value(); }

int HistoryCanvas::canvas_width() const {
    return std::max(viewport()->width(), HISTORY_MIN_CANVAS_WIDTH);
}

void HistoryCanvas::update_scroll_region() {
    const int view_height = viewport()->height();
    auto* bar = verticalScrollBar();
    const int content =
        _records.empty() ? 0 : history_content_height(static_cast<int>(_records.size()));
    // Content shorter than the view leaves nothing to scroll: 300 in a view of 400 gives max(0,
    // -100), so 0.
    bar->setRange(0, std::max(0, content - view_height));
    bar->setPageStep(view_height);
    // A scroll unit is a tenth of the visible height.
    bar->setSingleStep(std::max(1, view_height / 10));
}

void HistoryCanvas::_schedule_redraw() { _redraw_after.start(); }

void HistoryCanvas::_redraw_visible() {
    // A direct call also covers a redraw still waiting, so the timer does not repeat the work.
    _redraw_after.stop();
    drawn_ = _visible_range(static_cast<int>(_records.size()), view_top(), viewport()->height());
    viewport()->update();
}

void HistoryCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int width = canvas_width();
    const int top = view_top();
    painter.fillRect(viewport()->rect(), QColor("#ffffff"));
    painted_rows_ = 0;
    const int first = drawn_.first;
    // drawn_ dates from the last redraw while the scroll position is read now; the end is held to
    // the records that exist.
    const int end = std::min(drawn_.end, static_cast<int>(_records.size()));
    for (int i = first; i < end; ++i) {
        const auto& draw = _records[static_cast<std::size_t>(i)];
        const int y = i * ROW_HEIGHT - top;
        // Stripes follow the record's index rather than its place on screen, so a row keeps its
        // shade while scrolling.
        painter.fillRect(0, y, width, ROW_HEIGHT, QColor(i % 2 == 0 ? "#ffffff" : "#fafbfc"));
        painter.setFont(text_font_);
        painter.setPen(QColor("#2c3e50"));
        painter.drawText(QRect(ISSUE_X, y, TIME_X - ISSUE_X, ROW_HEIGHT),
                         Qt::AlignLeft | Qt::AlignVCenter, qt_text(draw.issue));
        painter.drawText(QRect(TIME_X, y, BALLS_X - TIME_X, ROW_HEIGHT),
                         Qt::AlignLeft | Qt::AlignVCenter, qt_text(draw.open_time));
        painter.setFont(ball_font_);
        const int ball_y = y + (ROW_HEIGHT - BALL_SIZE) / 2;
        for (std::size_t b = 0; b < draw.numbers.size(); ++b) {
            const int number = draw.numbers[b];
            const auto colors = core::ball_color_for(number, lot_code_);
            const QRect ball(history_ball_x(static_cast<int>(b)), ball_y, BALL_WIDTH, BALL_SIZE);
            painter.fillRect(ball, QColor(qt_text(colors.background)));
            painter.setPen(QColor(qt_text(colors.text)));
            painter.drawText(ball, Qt::AlignCenter, QString::number(number));
        }
        ++painted_rows_;
    }
}

void HistoryCanvas::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_region();
    _schedule_redraw();
}

// Moves no pixels itself; the whole viewport is repainted once the timer fires.
void HistoryCanvas::scrollContentsBy(int, int) { _schedule_redraw(); }

void HistoryCanvas::wheelEvent(QWheelEvent* event) {
    const int units = wheel_scroll_units(event->angleDelta().y());
    auto* bar = verticalScrollBar();
    // setValue clamps to the range, so scrolling past either end needs no check here.
    bar->setValue(bar->value() + units * bar->singleStep());
    event->accept();
}

}  // namespace zelmoro::ui
