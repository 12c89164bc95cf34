/*
 * Runs the replay window: a form with a table of settings sets, the views of one result, and the
 * list of saved replays. A start reads the form into a request, and one ReplayJob takes it through
 * preparing, an optional question about chat requests, and running; job_ is set for just that
 * time. New and reopened results meet in show_result, where a worker makes the chart lines and the
 * report text, which are then shown one step per turn of the event loop. present_number_ makes
 * steps of a replaced result drop out.
 */
#include "ui/replay/replay_dialog.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "core/catalogue.hpp"
#include "core/files.hpp"
#include "replay/report_export.hpp"
#include "ui/look.hpp"
#include "ui/qt_day.hpp"
#include "ui/qt_event_loop.hpp"
#include "ui/day_edit.hpp"
#include "ui/replay/replay_chart.hpp"
#include "ui/replay/replay_chart_rules.hpp"

namespace zelmoro::ui {
namespace {

// Points per line on the chart. Thinning keeps each stretch's low and high, so 300 stretches
// draw the same shape at the dialog's size as thousands of points, at a fraction of the work.
constexpr std::size_t CHART_POINTS = 600;
constexpr int NEXT_STEP_MS = 1;

// Column positions of the sets table, with SET_COLUMNS as their count. SET_HEADINGS lists its
// texts in this same order, and set_row and rows() address cells by these values, so a new column
// needs a heading at the same place and a line in both methods.
enum SetColumn {
    LABEL,
    LADDER,
    TRIGGER,
    CODES,
    TARGET,
    LIMIT,
    LOSS_STREAK,
    STAKE_CAP,
    DRAWDOWN,
    COOLDOWN,
    SET_COLUMNS
};
constexpr const char* SET_HEADINGS[SET_COLUMNS] = {
    "名称",     "单注金额（倍投）", "倍投方式", "投注码数", "盈利目标",
    "止损金额", "连输停止",         "单注上限", "回撤停止", "冷静期"};

// A guard's box in the sets table, as the settings card has it: 0 reads "关闭".
template <class Box>
Box* guard_box(QWidget* parent, double maximum, const char* suffix, double value) {
    auto* box = new Box(parent);
    // The range comes before the value because a spin box clamps what it is given to its current
    // range, which by default ends near 99: a stored 500 would be cut down. The special text shows
    // at the minimum, so the minimum has to stay 0 for 0 to read as off.
    box->setRange(0, maximum);
    box->setSpecialValueText("关闭");
    box->setSuffix(suffix);
    box->setValue(value);
    return box;
}
// The stored value first, then the text shown for it. set_row falls back to the first entry when a
// row holds a value that is not listed here.
constexpr std::pair<const char*, const char*> TRIGGERS[] = {{"lose", "未中奖倍投"},
                                                            {"win", "中奖倍投"}};

std::string day_text(const DayEdit* edit) {
    return edit->date().toString("yyyy-MM-dd").toStdString();
}

// A saved replay read back as the result the runner gave when it ran.
replay::ReplayResult result_of_saved(const replay::SavedReplay& saved,
                                     const std::filesystem::path& folder) {
    replay::ReplayResult result;
    result.replay_id = saved.meta.id;
    result.folder = folder;
    // A replay that was not marked finished counts as cancelled too, so its figures are presented
    // as those of a part of the run.
    result.cancelled = saved.meta.cancelled || !saved.meta.finished;
    result.chat_requests_planned = saved.meta.chat_requests_planned;
    result.span_note = saved.meta.span_note;
    for (std::size_t i = 0; i < saved.meta.sets.size(); ++i) {
        const auto& set = saved.meta.sets[i];
        replay::SetResult one;
        one.set = {set.label, set.settings};
        one.stops = set.stops;
        one.chat_requests_made = set.chat_requests_made;
        // The folder is the replay's own, directly under the store's root, so its parent is the
        // root the store is opened on. The index has to be the set's place in the saved list,
        // since the rows file is looked up by it.
        one.bet_rows = replay::ReplayStore(folder.parent_path()).bet_rows_file(saved.meta.id, i);
        // With fewer reports than sets, the sets at the end keep a default report instead of
        // reading past the list.
        if (i < saved.reports.size()) one.report = saved.reports[i];
        result.sets.push_back(std::move(one));
    }
    return result;
}

std::string saved_line(const replay::ReplayMeta& meta) {
    std::string line = meta.created_at + " · " + core::get_lottery(meta.lot_code).name + " · " +
                       meta.from_day + " 至 " + meta.to_day + " · " +
                       std::to_string(meta.sets.size()) + "组";
    if (meta.cancelled || !meta.finished) line += " · 已取消";
    return line;
}

// What a worker brings back from a saved replay: the result and the form it was run with, both
// taken from one read of the store so that they belong together.
struct OpenedReplay {
    SharedReplayResult result;
    ReplayForm form;
};

// The slow parts of showing a result, made together on a worker from the same result and moved to
// the dialog in one piece.
struct Presentation {
    std::vector<ChartLine> lines;
    std::string report;
};

}  // namespace

ReplayDialog::ReplayDialog(QWidget* master, core::AppSettings form_settings,
                           ReplayDialogServices services)
    : QDialog(master),
      form_settings_(std::move(form_settings)),
      services_(std::move(services)),
      loop_(std::make_shared<QtEventLoop>(this)) {
    // Closing deletes the dialog, so it has to be created with new, and a raw pointer to it is
    // dead after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle("回测");
    resize(1180, 820);
    setMinimumSize(900, 640);
    fill_background(this, "#f5f6fa");

    auto* layout = new QHBoxLayout(this);
    auto* split = new QSplitter(Qt::Horizontal, this);
    auto* main = new QWidget(split);
    // Made before the build calls, which add their cards through parent->layout(). It must be a
    // QVBoxLayout, as build_results casts it to one to set the stretch.
    auto* main_layout = new QVBoxLayout(main);
    main_layout->setContentsMargins(0, 0, 0, 0);
    build_setup(main);
    build_results(main);
    split->addWidget(main);
    split->addWidget(build_saved(split));
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    layout->addWidget(split);
    // Enter in a field only takes what was typed there: no button here is the default one.
    for (auto* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
    // Comes last because the answer fills saved_, which build_saved makes.
    _refresh_saved();
}

ReplayDialog::~ReplayDialog() = default;

void ReplayDialog::build_setup(QWidget* parent) {
    auto card = make_card("回测设置", parent);
    parent->layout()->addWidget(card.box);
    auto* layout = new QVBoxLayout(card.body);

    auto* choices_row = new QHBoxLayout();
    choices_row->addWidget(new QLabel("彩种", card.body));
    lottery_ = new QComboBox(card.body);
    lottery_->setObjectName("replay_lottery");
    for (const auto& lottery : core::LOTTERIES()) {
        lottery_->addItem(qt_text(lottery.name), qt_text(lottery.lot_code));
    }
    lottery_->setCurrentIndex(lottery_->findData(qt_text(form_settings_.lot_code)));
    choices_row->addWidget(lottery_);
    choices_row->addWidget(new QLabel("位置", card.body));
    position_ = new QComboBox(card.body);
    choices_row->addWidget(position_);
    // Called by hand, as the lottery was chosen before its signal is connected below. The form's
    // position can be looked up only once the list has been filled.
    fill_positions();
    position_->setCurrentIndex(position_->findData(form_settings_.bet_position));
    connect(lottery_, &QComboBox::currentIndexChanged, this, [this] { fill_positions(); });
    choices_row->addSpacing(12);
    choices_row->addWidget(new QLabel("方案", card.body));
    strategy_ = new QButtonGroup(card.body);
    for (const auto& [value, text] :
         {std::pair{"ai", "AI计划（统计选码）"}, {"expert", "专家计划"}}) {
        auto* radio = new QRadioButton(text, card.body);
        radio->setObjectName(QString("strategy_") + value);
        // set_strategy and choices() tell the buttons apart by this property, not by their text,
        // so its values must match the strategy names used in the settings.
        radio->setProperty("strategy", value);
        strategy_->addButton(radio);
        choices_row->addWidget(radio);
    }
    chat_assisted_ = new QCheckBox("调用AI对话服务", card.body);
    chat_assisted_->setObjectName("replay_chat");
    chat_assisted_->setToolTip("默认只用统计选码；勾选后会先说明最多发出多少次请求");
    choices_row->addWidget(chat_assisted_);
    choices_row->addStretch(1);
    layout->addLayout(choices_row);

    auto* days_row = new QHBoxLayout();
    days_row->addWidget(new QLabel("日期", card.body));
    // Today comes from the dialog's clock service, the same one the chart gets for its empty axis,
    // so both agree on the day.
    const auto today = core::local_day(services_.clock->now());
    // No maximum day: one would refuse the parts of a date being typed whenever they make a day
    // to come on the way (a 2027 typed over 2026-12-31); the replay says which day is too late.
    from_ = new DayEdit(card.body);
    to_ = new DayEdit(card.body);
    from_->setObjectName("replay_from");
    to_->setObjectName("replay_to");
    const auto [first_day, last_day] = opening_days(form_settings_.bet_strategy, today);
    set_days(first_day, last_day);
    days_row->addWidget(from_);
    days_row->addWidget(new QLabel("至", card.body));
    days_row->addWidget(to_);
    days_row->addWidget(make_hint("（专家、AI计划码数与期数取自主窗口的设置）", card.body));
    days_row->addStretch(1);
    layout->addLayout(days_row);
    expert_span_ = make_hint(qt_text(expert_span_hint()), card.body);
    expert_span_->setObjectName("replay_expert_span");
    layout->addWidget(expert_span_);
    // buttonClicked reports a user's click but not a setChecked from code, which is why
    // set_strategy updates the hint itself.
    connect(strategy_, &QButtonGroup::buttonClicked, this, [this] { show_expert_span(); });
    // Has to wait until the day fields and the hint exist: it ends in show_expert_span, which
    // calls choices(), and that reads the lottery, position, chat and day widgets.
    set_strategy(core::normalize_bet_strategy(form_settings_.bet_strategy));

    sets_ = new QTableWidget(0, SET_COLUMNS, card.body);
    sets_->setObjectName("replay_sets");
    for (int c = 0; c < SET_COLUMNS; ++c) {
        sets_->setHorizontalHeaderItem(c, new QTableWidgetItem(SET_HEADINGS[c]));
    }
    sets_->horizontalHeader()->setSectionResizeMode(LADDER, QHeaderView::Stretch);
    sets_->verticalHeader()->hide();
    sets_->setSelectionBehavior(QAbstractItemView::SelectRows);
    sets_->setFixedHeight(128);
    layout->addWidget(sets_);
    // The table opens with one set copied from the main window's settings, so a replay can be
    // started without adding a row.
    set_rows({replay_set_row(form_settings_, next_set_label(0))});

    auto* actions = new QHBoxLayout();
    auto* add = new QPushButton("添加一组", card.body);
    auto* remove = new QPushButton("删除所选组", card.body);
    connect(add, &QPushButton::clicked, this, [this] { _add_set(); });
    connect(remove, &QPushButton::clicked, this, [this] { _remove_selected_set(); });
    start_ = new QPushButton("开始回测", card.body);
    start_->setObjectName("replay_start");
    cancel_ = new QPushButton("取消", card.body);
    cancel_->setObjectName("replay_cancel");
    cancel_->setEnabled(false);
    connect(start_, &QPushButton::clicked, this, [this] { _start(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { _cancel(); });
    for (auto* button : {add, remove, start_, cancel_}) actions->addWidget(button);
    progress_ = new QProgressBar(card.body);
    // A range of 0 to 1 at value 0 draws an idle, empty bar. A range of 0 to 0 would make Qt show
    // its busy animation, which _start uses on purpose.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    actions->addWidget(progress_, 1);
    layout->addLayout(actions);
    progress_text_ = make_label("", text_font(9), "#636e72", card.body);
    progress_text_->setObjectName("replay_progress");
    layout->addWidget(progress_text_);
    note_ = make_label("", text_font(9), ORANGE, card.body);
    note_->setWordWrap(true);
    layout->addWidget(note_);
}

void ReplayDialog::build_results(QWidget* parent) {
    auto card = make_card("回测结果", parent);
    parent->layout()->addWidget(card.box);
    static_cast<QVBoxLayout*>(parent->layout())->setStretchFactor(card.box, 1);
    auto* layout = new QVBoxLayout(card.body);
    auto* top = new QHBoxLayout();
    result_text_ = make_label("", text_font(9, true), "#2d3436", card.body);
    result_text_->setObjectName("replay_result");
    top->addWidget(result_text_, 1);
    auto* export_comparison = new QPushButton("导出对比CSV", card.body);
    auto* export_bets = new QPushButton("导出投注CSV", card.body);
    for (auto [button, kind] :
         {std::pair{export_comparison, CsvKind::COMPARISON}, {export_bets, CsvKind::BETS}}) {
        button->setObjectName(kind == CsvKind::COMPARISON ? "replay_export_comparison"
                                                          : "replay_export_bets");
        // Nothing to export until a result is shown.
        button->setEnabled(false);
        // Kept so that show_result can enable the buttons once there is something to write.
        export_buttons_.push_back(button);
        connect(button, &QPushButton::clicked, this, [this, kind] {
            const QString path = QFileDialog::getSaveFileName(
                this, "导出CSV", kind == CsvKind::COMPARISON ? "回测对比.csv" : "回测投注.csv",
                "CSV (*.csv)");
            // The path is empty when the user closes the file dialog without choosing, and then
            // nothing is written.
            if (!path.isEmpty()) _export_csv(kind, path.toStdString());
        });
        top->addWidget(button);
    }
    layout->addLayout(top);

    auto* split = new QSplitter(Qt::Vertical, card.body);
    chart_ = new ReplayChart(services_.clock, split);
    split->addWidget(chart_);
    auto* lower = new QSplitter(Qt::Horizontal, split);
    comparison_view_ = new QTableView(lower);
    // A view does not take ownership of its model, so the model is made a child of the view and
    // goes when the view goes.
    comparison_ = new ComparisonModel(comparison_view_);
    comparison_view_->setModel(comparison_);
    comparison_view_->setSortingEnabled(true);
    comparison_view_->horizontalHeader()->setSortIndicatorShown(true);
    comparison_view_->verticalHeader()->hide();
    comparison_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, because the chart shades a single line's drawdown and shade_selected
    // reads just the first selected row.
    comparison_view_->setSelectionMode(QAbstractItemView::SingleSelection);
    comparison_view_->setToolTip("点击表头按该项排序；选中一行，图中阴影显示它的回撤");
    // setModel gives the view a new selection model, so this connection has to come after it, and
    // would have to be made again if the model were swapped.
    connect(comparison_view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { shade_selected(); });
    report_ = new QPlainTextEdit(lower);
    report_->setReadOnly(true);
    report_->setFont(number_font(9));
    // Drawn with the dialog, this also loads the fonts the report's Chinese needs, which would
    // otherwise hold the window for a frame when the first report arrives.
    report_->setPlaceholderText(
        "回测完成后，这里显示每套设置的盈亏、最大回撤、最长连输、所需本金与止盈止损次数");
    lower->addWidget(comparison_view_);
    lower->addWidget(report_);
    split->addWidget(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);
}

QWidget* ReplayDialog::build_saved(QWidget* parent) {
    auto card = make_card("已保存的回测", parent);
    auto* layout = new QVBoxLayout(card.body);
    saved_ = new QTableWidget(0, 1, card.body);
    saved_->setObjectName("saved_replays");
    saved_->horizontalHeader()->hide();
    saved_->horizontalHeader()->setStretchLastSection(true);
    saved_->verticalHeader()->hide();
    saved_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    saved_->setSelectionBehavior(QAbstractItemView::SelectRows);
    saved_->setSelectionMode(QAbstractItemView::SingleSelection);
    saved_->setWordWrap(true);
    layout->addWidget(saved_, 1);
    // Turns the current row into a replay's id through saved_list_, which show_saved keeps in step
    // with the rows. No current row is -1 and gives no id. The id is returned as a copy, so a list
    // that is refilled later does not change which replay the caller goes on with.
    const auto selected_id = [this]() -> std::optional<std::string> {
        const int row = saved_->currentRow();
        if (row < 0 || row >= static_cast<int>(saved_list_.size())) return std::nullopt;
        return saved_list_[static_cast<std::size_t>(row)].id;
    };
    auto* row = new QHBoxLayout();
    auto* open = new QPushButton("打开", card.body);
    auto* remove = new QPushButton("删除", card.body);
    auto* refresh = new QPushButton("刷新", card.body);
    connect(open, &QPushButton::clicked, this, [this, selected_id] {
        if (const auto id = selected_id()) {
            _open_saved(*id);
        } else {
            services_.prompter->information(WARNING_TITLE, "请先选中一条回测");
        }
    });
    connect(saved_, &QTableWidget::cellDoubleClicked, this, [this, selected_id] {
        if (const auto id = selected_id()) _open_saved(*id);
    });
    connect(remove, &QPushButton::clicked, this, [this, selected_id] {
        // Read once, before the question: the replay deleted is the one that was selected when the
        // button was pressed, even if the list is refilled before the answer.
        const auto id = selected_id();
        if (!id) {
            services_.prompter->information(WARNING_TITLE, "请先选中一条回测");
            return;
        }
        if (services_.prompter->ask_yes_no("确认删除", "确定删除这条保存的回测？")) {
            _delete_saved(*id);
        }
    });
    connect(refresh, &QPushButton::clicked, this, [this] { _refresh_saved(); });
    for (auto* button : {open, remove, refresh}) row->addWidget(button);
    layout->addLayout(row);
    return card.box;
}

// Refills the positions for the chosen lottery and keeps the chosen position where the new lottery
// has it. Items carry the position counted from 1, so position 3 sits at index 2. The old choice
// must be read before clear(), which drops it; on the first fill there is none, and 1 stands in.
void ReplayDialog::fill_positions() {
    const int kept = position_->currentData().isValid() ? position_->currentData().toInt() : 1;
    const auto names = core::position_names_for(lottery_->currentData().toString().toStdString());
    position_->clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
        position_->addItem(qt_text(names[i]), static_cast<int>(i) + 1);
    }
    // findData gives -1 when the new lottery has fewer positions than the one kept, and the choice
    // then moves to the first.
    position_->setCurrentIndex(std::max(0, position_->findData(kept)));
}

void ReplayDialog::set_strategy(const std::string& bet_strategy) {
    for (auto* button : strategy_->buttons()) {
        // Checking one button unchecks the other, as the group is exclusive. Qt refuses to uncheck
        // the checked button of such a group, so a name that matches neither button leaves the
        // earlier choice standing.
        button->setChecked(button->property("strategy").toString().toStdString() == bet_strategy);
    }
    show_expert_span();
}

void ReplayDialog::show_expert_span() {
    expert_span_->setVisible(choices().bet_strategy == "expert");
}

void ReplayDialog::show_form(const ReplayForm& form) {
    // The lottery goes first: changing it refills the positions, and a position set earlier would
    // be looked up in the old lottery's list. A lottery that is not in the box falls back to the
    // first one.
    lottery_->setCurrentIndex(std::max(0, lottery_->findData(qt_text(form.choices.lot_code))));
    position_->setCurrentIndex(std::max(0, position_->findData(form.choices.bet_position)));
    set_strategy(form.choices.bet_strategy);
    chat_assisted_->setChecked(form.choices.chat_assisted);
    const auto from = core::parse_day(form.choices.from_day);
    const auto to = core::parse_day(form.choices.to_day);
    // The days change as a pair or not at all, so a day that does not read cannot leave one old
    // and one new end in the form.
    if (from && to) set_days(*from, *to);
    set_rows(form.rows);
}

void ReplayDialog::set_days(core::Day from, core::Day to) {
    from_->setDate(qt_date(from));
    to_->setDate(qt_date(to));
}

// Writes one set into a row that must already exist, which is why the callers raise the row count
// first. The guard and trigger cells hold widgets rather than items, and rows() casts them back to
// the box types chosen here, so a change of type has to be made in both places.
void ReplayDialog::set_row(int row, const ReplaySetRow& values) {
    const std::pair<int, const std::string*> texts[] = {{LABEL, &values.label},
                                                        {LADDER, &values.martingale_text},
                                                        {CODES, &values.bet_code_count},
                                                        {TARGET, &values.profit_target},
                                                        {LIMIT, &values.loss_limit}};
    for (const auto& [column, text] : texts) {
        sets_->setItem(row, column, new QTableWidgetItem(qt_text(*text)));
    }
    auto* trigger = new QComboBox(sets_);
    for (const auto& [value, text] : TRIGGERS) trigger->addItem(text, value);
    // An unknown strategy gives -1 from findData and is shown as the first trigger.
    trigger->setCurrentIndex(std::max(0, trigger->findData(qt_text(values.martingale_strategy))));
    sets_->setCellWidget(row, TRIGGER, trigger);
    // The ranges of the settings card's boxes.
    sets_->setCellWidget(row, LOSS_STREAK,
                         guard_box<QSpinBox>(sets_, 999, " 期", values.guard_loss_streak));
    sets_->setCellWidget(row, STAKE_CAP,
                         guard_box<QSpinBox>(sets_, 10'000'000, " 元", values.guard_stake_cap));
    auto* drawdown = guard_box<QDoubleSpinBox>(sets_, 100'000'000, " 元", 0);
    drawdown->setDecimals(2);
    // Set after the decimals because the box rounds a value to the decimals it has at that moment:
    // 1234.567 is held as 1234.57.
    drawdown->setValue(values.guard_drawdown);
    sets_->setCellWidget(row, DRAWDOWN, drawdown);
    sets_->setCellWidget(
        row, COOLDOWN, guard_box<QSpinBox>(sets_, 24 * 60, " 分钟", values.guard_cooldown_minutes));
}

void ReplayDialog::set_rows(const std::vector<ReplaySetRow>& rows) {
    // Shrinking the count drops surplus rows with their boxes; the rows that stay are then
    // overwritten cell by cell.
    sets_->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) set_row(static_cast<int>(i), rows[i]);
}

// Reads the table back as set_row wrote it. Texts are passed on as typed, without parsing, so that
// read_replay_request can judge them and name the problem. It relies on the rows having gone
// through set_row: a missing text item reads as empty, but the casts expect their boxes to be
// there.
std::vector<ReplaySetRow> ReplayDialog::rows() const {
    std::vector<ReplaySetRow> rows;
    for (int row = 0; row < sets_->rowCount(); ++row) {
        const auto text = [&](int column) {
            const auto* item = sets_->item(row, column);
            return item ? item->text().toStdString() : std::string();
        };
        const auto* trigger = static_cast<QComboBox*>(sets_->cellWidget(row, TRIGGER));
        const auto whole = [&](int column) {
            return static_cast<const QSpinBox*>(sets_->cellWidget(row, column))->value();
        };
        // The values are matched to ReplaySetRow by position, so this order must follow the order
        // of its fields.
        rows.push_back(
            {text(LABEL), text(LADDER), trigger->currentData().toString().toStdString(),
             text(CODES), text(TARGET), text(LIMIT), whole(LOSS_STREAK), whole(STAKE_CAP),
             static_cast<const QDoubleSpinBox*>(sets_->cellWidget(row, DRAWDOWN))->value(),
             whole(COOLDOWN)});
    }
    return rows;
}

void ReplayDialog::_add_set() {
    // A copy of the last set to change, or of the form's when there is none.
    auto row = sets_->rowCount() > 0 ? rows().back() : replay_set_row(form_settings_, "");
    // Taken before the table grows: with two rows shown, the label is asked for index 2, the place
    // the new row will have.
    row.label = next_set_label(static_cast<std::size_t>(sets_->rowCount()));
    sets_->setRowCount(sets_->rowCount() + 1);
    set_row(sets_->rowCount() - 1, row);
}

void ReplayDialog::_remove_selected_set() {
    const auto selected = sets_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        services_.prompter->information(WARNING_TITLE, "请先选中要删除的设置组");
        return;
    }
    // The row's boxes go with it. Removing the last row is allowed and leaves an empty table, from
    // which _add_set starts again with the main window's settings.
    sets_->removeRow(selected.front().row());
}

ReplayChoices ReplayDialog::choices() const {
    // The answer when no button is checked, so a strategy is passed on in that case as well.
    std::string strategy = "ai";
    if (auto* checked = strategy_->checkedButton()) {
        strategy = checked->property("strategy").toString().toStdString();
    }
    return {lottery_->currentData().toString().toStdString(),
            position_->currentData().toInt(),
            strategy,
            chat_assisted_->isChecked(),
            day_text(from_),
            day_text(to_)};
}

void ReplayDialog::set_busy(bool busy) {
    start_->setEnabled(!busy);
    cancel_->setEnabled(busy);
}

void ReplayDialog::_start() {
    // One replay at a time: a second job would replace the one whose callbacks feed this dialog.
    if (job_) return;
    // The form is read once here. Later edits to the fields do not reach the running job, which
    // works from this request.
    const auto request = read_replay_request(rows(), choices(), form_settings_);
    if (!request) {
        services_.prompter->warning(WARNING_TITLE, request.error());
        return;
    }
    job_ = std::make_unique<ReplayJob>(
        loop_, *request, services_.environment,
        ReplayJob::Callbacks{[this](const auto& plan) { on_prepared(plan); },
                             [this](const auto& view) { on_progress(view); },
                             [this](const auto& result) { on_done(result); }});
    // Kept before prepare() is called, because on_prepared needs the chat choice and the number of
    // sets from it.
    pending_request_ = *request;
    set_busy(true);
    note_->clear();
    progress_->setRange(0, 0);  // busy until the plan says how many periods
    progress_text_->setText("正在读取开奖数据...");
    job_->prepare();
}

// Second step of a start: the data has been read and the plan is known, or the reading failed.
// Running begins from here, after the user has agreed to the chat requests where the form asks for
// them; a refusal ends the job without a result.
void ReplayDialog::on_prepared(const core::Result<replay::ReplayPlan>& plan) {
    if (!plan) {
        finish_job("回测未开始");
        services_.prompter->warning(WARNING_TITLE, plan.error());
        return;
    }
    note_->setText(qt_text(plan->span_note));
    // The question can only come now, since the number of requests is worked out in the plan.
    // Without the chat choice the prompter is not called at all.
    if (pending_request_->chat_assisted &&
        !services_.prompter->ask_yes_no("确认",
                                        chat_requests_question(plan->chat_requests_planned))) {
        finish_job("回测未开始");
        return;
    }
    // Every set replays every period, so 200 periods with 3 sets make 600 steps. The floor of 1
    // below matters for an empty plan, because a maximum of 0 would turn the busy animation back
    // on.
    const auto total = plan->periods * static_cast<int>(pending_request_->sets.size());
    progress_->setRange(0, std::max(1, total));
    progress_->setValue(0);
    progress_text_->setText("回测中...");
    job_->run();
}

void ReplayDialog::on_progress(const ReplayProgressView& view) {
    // Capped at the view's total, because a progress bar ignores a value beyond its maximum
    // instead of stopping at it.
    progress_->setValue(static_cast<int>(std::min(view.done, view.total)));
    // A view without text moves the bar and leaves the line as it stands.
    if (!view.text.empty()) progress_text_->setText(qt_text(view.text));
}

void ReplayDialog::on_done(const core::Result<SharedReplayResult>& result) {
    if (!result) {
        finish_job("回测失败");
        services_.prompter->warning(WARNING_TITLE, result.error());
        return;
    }
    // The progress line keeps the last period replayed.
    finish_job(std::nullopt);
    const auto& replayed = *result;
    // A cancelled replay comes back as a result with its flag set, not as an error, so what was
    // replayed up to then is shown under its own heading.
    show_result(replayed, replayed->cancelled ? "已取消：以下为取消前已回放的部分" : "回测完成");
    _refresh_saved();
}

// The common end of a job, whether it failed, was declined or completed: it drops the job and its
// request and gives the start button back. Without a text the progress line stays as it is.
void ReplayDialog::finish_job(const std::optional<QString>& text) {
    job_.reset();
    pending_request_.reset();
    set_busy(false);
    // A maximum of 0 means the bar is still in its busy state from _start, as when the plan failed
    // or was declined. The new range stops the animation; after a real run the bar keeps the place
    // it reached.
    if (progress_->maximum() == 0) progress_->setRange(0, 1);
    if (text) progress_text_->setText(*text);
}

void ReplayDialog::_cancel() {
    if (!job_) return;
    // This only asks the job to stop. job_ stays set, so a new start remains blocked until a
    // callback ends in finish_job.
    job_->cancel();
    progress_text_->setText("正在取消...");
}

// Shows a result from either a run or the store. The heading and the table change at once, the
// chart and the report are emptied, and their new content follows when the worker has made it.
void ReplayDialog::show_result(SharedReplayResult result, const QString& text) {
    result_ = result;
    result_text_->setText(text);
    for (auto* button : export_buttons_) button->setEnabled(true);
    // The arrow is cleared because the table goes back to the replay's order, which no column's
    // sort describes. ComparisonModel::sort returns early for -1, so this does not reorder
    // anything itself.
    comparison_view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    comparison_->set_result(result);
    // The old lines and report go right away, so that they do not stand beside the new table while
    // the worker is busy.
    chart_->clear_lines();
    report_->clear();
    // Holds back shading while the lines are missing or still being added; the last presenting
    // step lifts it.
    presenting_ = true;
    // Marks this showing. If one result gets 1 and another gets 2 before the first worker is back,
    // the answer carrying 1 no longer matches and is dropped.
    const int number = ++present_number_;
    // The form has one lottery for the whole replay, so the first set's lottery names it in the
    // report. With no sets there is no first one to ask, and the name stays empty.
    const std::string lottery_name =
        result->sets.empty() ? std::string()
                             : core::get_lottery(result->sets.front().set.settings.lot_code).name;
    run_worker<Presentation>(
        loop_,
        [result, lottery_name] {
            // Works only on the captured result and name. Sharing the result keeps it alive here
            // even if the dialog moves on to another, and widgets are left to the callback.
            return Presentation{chart_lines(result->sets, CHART_POINTS),
                                replay::report_text(*result, lottery_name)};
        },
        [this, number](Presentation presentation) {
            if (number != present_number_) return;  // another result came meanwhile
            chart_->set_lines(std::move(presentation.lines));
            present_lines(number, qt_text(presentation.report));
        });
}

// Calls itself through present_next until the lines run out. With three sets, three calls add one
// line apiece, the fourth puts in the report, and a last step lifts presenting_ and shades.
void ReplayDialog::present_lines(int number, const QString& report) {
    // One step per turn of the event loop: each line, the report's layout and the shading
    // together hold the window for longer than a frame.
    if (chart_->add_next_line()) {
        present_next(number, [this, number, report] { present_lines(number, report); });
        return;
    }
    report_->setPlainText(report);
    present_next(number, [this] {
        // Lifted before the call below, which would otherwise return without shading.
        presenting_ = false;
        shade_selected();
    });
}

// Queues one step for a later turn of the event loop. The dialog is the timer's context object, so
// a step still waiting when the dialog is deleted is not run, and a step of an older showing ends
// without scheduling a further one.
void ReplayDialog::present_next(int number, std::function<void()> step) {
    // A zero-time shot would run in the same pass over posted events, before any timer or
    // paint.
    QTimer::singleShot(NEXT_STEP_MS, this, [this, number, step = std::move(step)] {
        if (number == present_number_) step();  // else another result came meanwhile
    });
}

void ReplayDialog::shade_selected() {
    // A row selected during the presentation is not lost: the last presenting step comes here
    // again and reads the selection as it is then.
    if (!result_ || presenting_) return;
    const auto rows = comparison_view_->selectionModel()->selectedRows();
    chart_->shade(rows.isEmpty() ? std::size_t{0} : comparison_->set_at(rows.front().row()));
}

void ReplayDialog::_refresh_saved() {
    // Copied out so that the worker has its own path and does not reach into the dialog.
    const auto root = services_.environment.replays_dir;
    run_worker<std::vector<replay::ReplayMeta>>(
        loop_, [root] { return replay::ReplayStore(root).list(); },
        [this](std::vector<replay::ReplayMeta> list) { show_saved(std::move(list)); });
}

void ReplayDialog::show_saved(std::vector<replay::ReplayMeta> list) {
    // The list and the rows are replaced together and in the same order, because the buttons find
    // a replay's id by its row number.
    saved_list_ = std::move(list);
    saved_->setRowCount(static_cast<int>(saved_list_.size()));
    for (std::size_t i = 0; i < saved_list_.size(); ++i) {
        saved_->setItem(static_cast<int>(i), 0,
                        new QTableWidgetItem(qt_text(saved_line(saved_list_[i]))));
    }
    // Comes after the texts are in, as the height of a wrapped line depends on them.
    saved_->resizeRowsToContents();
}

void ReplayDialog::_open_saved(const std::string& id) {
    if (job_) {
        // The form holds the running replay's fields until its result is shown.
        services_.prompter->information(WARNING_TITLE, "回测进行中，完成或取消后再打开");
        return;
    }
    const auto root = services_.environment.replays_dir;
    run_worker<core::Result<OpenedReplay>>(
        loop_,
        [root, id]() -> core::Result<OpenedReplay> {
            const replay::ReplayStore store(root);
            const auto saved = store.open(id);
            // The error travels back as a value, so the message is raised by the callback and not
            // from the worker.
            if (!saved) return core::Result<OpenedReplay>::failure(saved.error());
            return core::Result<OpenedReplay>::success(
                {std::make_shared<const replay::ReplayResult>(
                     result_of_saved(*saved, store.folder(id))),
                 saved_replay_form(saved->meta)});
        },
        [this](core::Result<OpenedReplay> opened) {
            if (!opened) {
                services_.prompter->warning(WARNING_TITLE, opened.error());
                return;
            }
            // The form says what the result was run with, so a start replays it again.
            show_form(opened->form);
            const auto& replayed = opened->result;
            show_result(replayed, replayed->cancelled ? "已保存的回测（取消前已回放的部分）"
                                                      : "已保存的回测");
        });
}

void ReplayDialog::_delete_saved(const std::string& id) {
    const auto root = services_.environment.replays_dir;
    run_worker<core::Outcome>(
        loop_, [root, id] { return replay::ReplayStore(root).remove(id); },
        [this](core::Outcome removed) {
            if (!removed) services_.prompter->error("删除失败", removed.error());
            // The list is read again after a failure as well, so it shows what the store holds
            // now. A result on display is left as it is.
            _refresh_saved();
        });
}

void ReplayDialog::_export_csv(CsvKind kind, const std::string& path) {
    if (!result_) return;
    // The result and the row order are captured as they are at the click, so sorting the table or
    // showing another result during the write does not mix into the file.
    run_worker<core::Outcome>(
        loop_,
        [result = result_, order = comparison_->order(), kind, path] {
            // The bets are written without the table's order; the comparison gets its rows as the
            // user last sorted them.
            if (kind == CsvKind::BETS) return replay::write_bets_csv(result->sets, path);
            return core::write_file_atomically(path, replay::comparison_csv(result->sets, order));
        },
        [this, path](core::Outcome written) {
            if (!written) {
                services_.prompter->error("导出失败", written.error());
                return;
            }
            result_text_->setText(qt_text("已导出：" + path));
        });
}

}  // namespace zelmoro::ui
