/*
 * Builds drawn numbers as coloured labels and lays them out in a row with position names above.
 * render_ball makes one label, make_ball_column puts a name over it, and BallRow throws away and
 * rebuilds its columns on each _render_balls call.
 */
#include "ui/balls.hpp"

#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <string>

#include "core/catalogue.hpp"
#include "ui/look.hpp"

namespace zelmoro::ui {

QLabel* render_ball(QWidget* parent, int number, int size, std::string_view lot_code) {
    // Without a lottery the racing lottery's colours apply, grey for a number it lacks.
    const auto colors = core::ball_color_for(number, lot_code.empty() ? core::LOT_CODE : lot_code);
    auto* ball = new QLabel(QString::number(number), parent);
    // A third of the ball size, but at least 9: sizes 24 and 28 both give 9, 36 gives 12.
    ball->setFont(ball_font(std::max(9, size / 3), true));
    ball->setAlignment(Qt::AlignCenter);
    ball->setStyleSheet(QString("QLabel { background: %1; color: %2; padding: 1px 2px; }")
                            .arg(qt_text(colors.background), qt_text(colors.text)));
    ball->setFixedWidth(chars_wide(ball, 2));
    return ball;
}

namespace {

// One position: its name over its ball.
QWidget* make_ball_column(QWidget* parent, const std::string& name, int number,
                          std::string_view lot_code) {
    auto* column = new QWidget(parent);
    fill_background(column, "#ffffff");
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(4, 0, 4, 0);
    stack->setSpacing(1);
    stack->addWidget(make_label(qt_text(name), text_font(8), HINT_COLOUR, column), 0,
                     Qt::AlignHCenter);
    stack->addWidget(render_ball(column, number, 24, lot_code), 0, Qt::AlignHCenter);
    return column;
}

}  // namespace

BallRow::BallRow(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    // The row's height is held before the first draw arrives, so nothing below it moves then.
    const std::unique_ptr<QWidget> sample(make_ball_column(nullptr, "冠军", 10, ""));
    setMinimumHeight(sample->sizeHint().height());
}

void BallRow::_render_balls(const std::vector<int>& numbers, std::string_view lot_code) {
    const auto names = core::position_names_for(lot_code);
    // takeAt gives up the layout item but does not delete its widget, so both are deleted here.
    // The trailing stretch has no widget, and deleting null does nothing.
    while (auto* item = row_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // Numbers beyond the known names are labelled by their position counted from 1, so an
        // unnamed eleventh shows "11".
        const std::string name = i < names.size() ? names[i] : std::to_string(i + 1);
        row_->addWidget(make_ball_column(this, name, numbers[i], lot_code));
    }
    // Keeps the columns packed to the left.
    row_->addStretch(1);
}

}  // namespace zelmoro::ui
