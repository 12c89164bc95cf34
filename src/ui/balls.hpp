#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>
#include <string_view>
#include <vector>

// Drawn numbers as coloured balls.
namespace zelmoro::ui {

// A ball label in the lottery's colours (the racing colours without a lottery code); the
// caller places it.
QLabel* render_ball(QWidget* parent, int number, int size = 28, std::string_view lot_code = {});

// The main window's row of balls, one per position with the position's name above it.
class BallRow final : public QWidget {
public:
    explicit BallRow(QWidget* parent = nullptr);

    void _render_balls(const std::vector<int>& numbers, std::string_view lot_code);

private:
    QHBoxLayout* row_;
};

}  // namespace zelmoro::ui
