/*
 * Shows one lottery's draws for a chosen day. The buttons and update_lottery all lead to _load,
 * which reads the day from the date field, fetches on a detached worker and posts the result to
 * _show on the GUI thread. _loading holds off a second load while one runs, and load_number_ tells
 * a current result from an outdated one.
 */
#include "ui/history/history_dialog.hpp"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <thread>

#include "core/catalogue.hpp"
#include "feeds/draw_feed.hpp"
#include "ui/history/history_rules.hpp"
#include "ui/look.hpp"
#include "ui/qt_event_loop.hpp"

namespace zelmoro::ui {

HistoryDialog::HistoryDialog(QWidget* master, std::string lot_code, double timeout,
                             std::string lottery_name, std::shared_ptr<Prompter> prompter,
                             std::shared_ptr<const core::Clock> clock)
    : QDialog(master),
      lot_code_(std::move(lot_code)),
      timeout_(timeout),
      prompter_(std::move(prompter)),
      clock_(std::move(clock)),
      loop_(std::make_shared<QtEventLoop>(this)) {
    // Closing destroys the dialog while a worker may still be running, so the worker's result goes
    // through loop_ and never straight to the dialog.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    set_title(lottery_name);
    resize(820, 520);
    setMinimumSize(680, 400);
    fill_background(this, "#f5f6fa");

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    top->addWidget(make_label("日期", text_font(10), "#2d3436", this));
    date_var_ = new QLineEdit(qt_text(core::format_day(core::local_day(clock_->now()))), this);
    date_var_->setFixedWidth(chars_wide(date_var_, 12));
    top->addWidget(date_var_);
    auto* query = new QPushButton("查询", this);
    auto* previous = new QPushButton("前一天", this);
    auto* next = new QPushButton("后一天", this);
    connect(query, &QPushButton::clicked, this, [this] { _load(); });
    connect(previous, &QPushButton::clicked, this, [this] { _shift_day(-1); });
    connect(next, &QPushButton::clicked, this, [this] { _shift_day(1); });
    top->addWidget(query);
    top->addWidget(previous);
    top->addWidget(next);
    top->addStretch(1);
    status_ = make_label("", text_font(9), "#7f8c8d", this);
    top->addWidget(status_);
    layout->addLayout(top);

    auto* table = new QFrame(this);
    // The name limits the border rule to this frame; a plain QFrame rule would also reach the
    // labels inside, as QLabel is a QFrame.
    table->setObjectName("history_table");
    table->setStyleSheet(
        "QFrame#history_table { background: #ffffff; border: 1px solid #dfe6e9; }");
    auto* table_layout = new QVBoxLayout(table);
    table_layout->setContentsMargins(1, 1, 1, 1);
    table_layout->setSpacing(0);
    auto* header = new QWidget(table);
    fill_background(header, "#ecf0f1");
    header->setFixedHeight(24);
    // Headings sit over the canvas's columns.
    const std::pair<const char*, int> headings[] = {
        {"期号", ISSUE_X}, {"开奖时间", TIME_X}, {"开奖号码", BALLS_X}};
    for (const auto& [text, x] : headings) {
        auto* heading = make_label(text, text_font(9, true), "#2d3436", header);
        // The header has no layout, so headings are placed by hand at the x values the canvas
        // paints at; both sit within the same table margins, which keeps them in line.
        heading->move(x, 4);
    }
    table_layout->addWidget(header);
    canvas_ = new HistoryCanvas(table);
    table_layout->addWidget(canvas_, 1);
    layout->addWidget(table, 1);
}

void HistoryDialog::set_title(const std::string& lottery_name) {
    const std::string name =
        lottery_name.empty() ? core::get_lottery(lot_code_).name : lottery_name;
    setWindowTitle(qt_text(history_title(name)));
}

void HistoryDialog::update_lottery(const std::string& lot_code, const std::string& lottery_name) {
    // Set before the title, which falls back on the catalogue's name for this code.
    lot_code_ = lot_code;
    set_title(lottery_name);
    // The running load was asked for the previous lottery: its result is dropped.
    _loading = false;
    _load();
}

void HistoryDialog::_load() {
    if (_loading) {
        return;
    }
    const auto day = read_history_day(date_var_->text().toStdString());
    // Checked before any state changes, so a bad date leaves the shown draws and the loading flag
    // as they were.
    if (!day) {
        prompter_->warning(WARNING_TITLE, "日期格式应为 YYYY-MM-DD");
        return;
    }
    _loading = true;
    status_->setText("加载中...");
    canvas_->clear_draws();
    // If load 1 is running and a lottery change starts load 2, the number 1 carried by the first
    // result no longer equals load_number_, and _show ignores it.
    const int load_number = ++load_number_;
    std::thread([loop = loop_, lot_code = lot_code_, day = *day, timeout = timeout_, load_number,
                 dialog = this] {
        auto draws = feeds::fetch_history(lot_code, day, timeout);
        // The loop drops the call once the window is gone.
        loop->post([dialog, draws = std::move(draws), day, load_number]() mutable {
            dialog->_show(std::move(draws), day, load_number);
        });
    }).detach();
}

void HistoryDialog::_shift_day(int delta) {
    const auto today = core::local_day(clock_->now());
    const auto day = shifted_history_day(date_var_->text().toStdString(), delta, today);
    // Written back first because _load takes the day from the field.
    date_var_->setText(qt_text(core::format_day(day)));
    _load();
}

void HistoryDialog::_show(std::vector<core::DrawRecord> draws, core::Day day, int load_number) {
    // An outdated result must leave _loading alone too, as the flag now belongs to the newer load.
    if (load_number != load_number_) {
        return;
    }
    _loading = false;
    // Counted before the draws are moved into the canvas.
    const int count = static_cast<int>(draws.size());
    status_->setText(qt_text(history_status_text(day, count)));
    canvas_->show_draws(std::move(draws), lot_code_);
}

void HistoryDialog::closeEvent(QCloseEvent* event) {
    // Stops a redraw still waiting on the canvas's timer, since the window is going away.
    canvas_->cancel_redraw();
    QDialog::closeEvent(event);
}

}  // namespace zelmoro::ui
