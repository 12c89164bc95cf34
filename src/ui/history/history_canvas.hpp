#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QTimer>
#include <string>
#include <vector>

#include "core/models.hpp"
#include "ui/history/history_rules.hpp"

// A day's draws on one canvas: only the rows in view plus a small margin are drawn, and a
// burst of scroll or size events draws once.
namespace zelmoro::ui {

class HistoryCanvas final : public QAbstractScrollArea {
public:
    explicit HistoryCanvas(QWidget* parent = nullptr);

    // The day's draws (newest first) in the lottery's colours; scrolls to the top and draws.
    void show_draws(std::vector<core::DrawRecord> draws, std::string lot_code);
    // Nothing to show while a day loads.
    void clear_draws();

    void _schedule_redraw();
    void _redraw_visible();
    void cancel_redraw() { _redraw_after.stop(); }

    const std::vector<core::DrawRecord>& records() const { return _records; }
    // Rows drawn by the last redraw.
    RowRange drawn_rows() const { return drawn_; }
    // Rows the last paint put on screen.
    int painted_rows() const { return painted_rows_; }
    bool redraw_pending() const { return _redraw_after.isActive(); }
    int view_top() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void update_scroll_region();
    int canvas_width() const;

    std::vector<core::DrawRecord> _records;
    std::string lot_code_;
    QTimer _redraw_after;
    RowRange drawn_;
    int painted_rows_ = 0;
    QFont text_font_;
    QFont ball_font_;
};

}  // namespace zelmoro::ui
