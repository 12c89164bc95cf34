#pragma once

#include <QDateEdit>

class QKeyEvent;
class QMouseEvent;

// A day field ("yyyy-MM-dd") that takes a whole date typed over its text: "2026-12-25",
// "2026-1-5" or "2026/12/25" give that day, whichever part of the text was selected.
namespace zelmoro::ui {

class DayEdit final : public QDateEdit {
public:
    explicit DayEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The last digit filled its part and Qt moved on to the next one by itself.
    bool moved_on_ = false;
};

}  // namespace zelmoro::ui
