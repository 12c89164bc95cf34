#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/models.hpp"
#include "ui/event_loop.hpp"
#include "ui/history/history_canvas.hpp"
#include "ui/prompter.hpp"

// Every draw of one day of a lottery, loaded on a worker and drawn on a canvas.
namespace zelmoro::ui {

class HistoryDialog final : public QDialog {
public:
    // Loads nothing until "查询", "前一天", "后一天" or a lottery change; an empty name takes
    // the catalogue's.
    HistoryDialog(QWidget* master, std::string lot_code, double timeout, std::string lottery_name,
                  std::shared_ptr<Prompter> prompter, std::shared_ptr<const core::Clock> clock);

    void update_lottery(const std::string& lot_code, const std::string& lottery_name);
    void _load();
    void _shift_day(int delta);

    bool loading() const { return _loading; }
    HistoryCanvas* canvas() const { return canvas_; }
    QLineEdit* date_field() const { return date_var_; }
    QLabel* status_label() const { return status_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _show(std::vector<core::DrawRecord> draws, core::Day day, int load_number);
    void set_title(const std::string& lottery_name);

    std::string lot_code_;
    double timeout_;
    std::shared_ptr<Prompter> prompter_;
    std::shared_ptr<const core::Clock> clock_;
    std::shared_ptr<EventLoop> loop_;
    bool _loading = false;
    // Each load's number; a lottery change starts a new load and drops the running one.
    int load_number_ = 0;
    QLineEdit* date_var_ = nullptr;
    QLabel* status_ = nullptr;
    HistoryCanvas* canvas_ = nullptr;
};

}  // namespace zelmoro::ui
