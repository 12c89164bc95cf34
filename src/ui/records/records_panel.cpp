#include "ui/records/records_panel.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "ui/look.hpp"
#include "ui/qt_day.hpp"

namespace zelmoro::ui {
namespace {

// Must agree with the order of RECORD_STAT_ROWS: simulated at 0, real at 1. Building, filling and
// looking up the labels all go through it, so a change here without one there puts figures beside
// the wrong mode name.
std::size_t stat_row_of(core::BetMode mode) { return mode == core::BetMode::REAL ? 1 : 0; }

}  // namespace

// Colours are worked out once per refresh because a view calls data() for every visible cell on
// each repaint. colours_ runs parallel to rows_, and data() reads both by the same row number, so
// they must be filled together. The reset makes the view drop its selection and any old indexes.
void RecordsModel::set_rows(std::vector<RecordsRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    colours_.clear();
    colours_.reserve(rows_.size());
    for (const auto& row : rows_) {
        const auto colours = row_tag_colors(row.tag);
        // An empty background becomes an invalid QVariant, which leaves the table's own background
        // in place; a QColor made from an empty name would not say the same.
        colours_.push_back(
            {QColor(qt_text(colours.text)), colours.background.empty()
                                                ? QVariant()
                                                : QVariant(QColor(qt_text(colours.background)))});
    }
    endResetModel();
}

// The table is flat: a valid parent is a cell, and cells have no children, so the answer there is
// 0. columnCount follows the same rule.
int RecordsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(RECORDS_COLUMN_COUNT);
}

// Row and column are used directly as array positions, so the index must come from this model and
// date from after its last reset.
QVariant RecordsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:  // the whole text of a cell shown cut
            return qt_text(rows_[row].cells[column]);
        case Qt::ForegroundRole:
            return colours_[row].text;
        case Qt::BackgroundRole:
            return colours_[row].background;
        case Qt::TextAlignmentRole:
            return RECORDS_COLUMNS[column].alignment == CellAlignment::LEFT
                       ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                       : QVariant(Qt::AlignCenter);
        default:
            return {};
    }
}

// The section is checked against the column count because it picks an entry of RECORDS_COLUMNS
// directly.
QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(RECORDS_COLUMN_COUNT)) {
        return QString(RECORDS_COLUMNS[static_cast<std::size_t>(section)].heading);
    }
    return {};
}

RecordsPanel::RecordsPanel(std::shared_ptr<core::RecordsStore> store,
                           std::shared_ptr<Prompter> prompter, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), prompter_(std::move(prompter)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* toolbar = new QHBoxLayout();
    delete_button_ = new QPushButton("删除选中", this);
    delete_button_->setObjectName("delete_records_button");
    clear_button_ = new QPushButton("清空记录", this);
    clear_button_->setObjectName("clear_records_button");
    for (auto* button : {delete_button_, clear_button_}) {
        button->setFixedWidth(chars_wide(button, 9));
        toolbar->addWidget(button);
    }
    toolbar->addStretch(1);
    connect(delete_button_, &QPushButton::clicked, this, [this] { _delete_selected_record(); });
    connect(clear_button_, &QPushButton::clicked, this, [this] { _clear_all_records(); });
    read_only_hint_ = make_label("往日记录只读", text_font(8), "#95a5a6", this);
    read_only_hint_->hide();
    toolbar->addWidget(read_only_hint_);
    toolbar->addWidget(make_label("日期", text_font(9), "#636e72", this));
    day_picker_ = new DayEdit(this);
    day_picker_->setObjectName("records_day");
    // A day typed is read once it is whole, not at every digit. No upper limit: a year typed
    // over December passes a day to come; a day to come shows today.
    day_picker_->setKeyboardTracking(false);
    day_picker_->setDate(qt_date(core::local_day(store_->clock().now())));
    connect(day_picker_, &QDateEdit::dateChanged, this,
            [this](const QDate& date) { show_day(day_of(date)); });
    toolbar->addWidget(day_picker_);
    layout->addLayout(toolbar);

    table_ = new QTableView(this);
    model_ = new RecordsModel(table_);
    table_->setModel(model_);
    table_->setFont(text_font(9));
    table_->horizontalHeader()->setFont(text_font(9, true));
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setMinimumSectionSize(RECORDS_ROW_HEIGHT);
    table_->verticalHeader()->setDefaultSectionSize(RECORDS_ROW_HEIGHT);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setStretchLastSection(false);
    const QFontMetrics cells(table_->font());
    const QFontMetrics headings(table_->horizontalHeader()->font());
    constexpr int CELL_PADDING = 10;
    for (std::size_t i = 0; i < RECORDS_COLUMN_COUNT; ++i) {
        // The header refuses sections narrower than its own minimum.
        minimum_widths_[i] = std::max(
            {cells.horizontalAdvance(QString(RECORDS_COLUMNS[i].widest_text)) + CELL_PADDING,
             headings.horizontalAdvance(QString(RECORDS_COLUMNS[i].heading)) + CELL_PADDING,
             table_->horizontalHeader()->minimumSectionSize()});
        table_->setColumnWidth(static_cast<int>(i), RECORDS_COLUMNS[i].width);
    }
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    // A long issue number keeps its start and its end.
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setMinimumHeight(
        table_->horizontalHeader()->sizeHint().height() + RECORDS_MIN_ROWS * RECORDS_ROW_HEIGHT +
        table_->horizontalScrollBar()->sizeHint().height() + 2 * table_->frameWidth());
    // Narrower than its columns at their minimums (a window near its smallest), the table
    // scrolls sideways rather than squeezing the card.
    table_->viewport()->installEventFilter(this);
    layout->addWidget(table_, 1);

    auto* stats_bar = new QFrame(this);
    stats_bar->setObjectName("record_stats");
    stats_bar->setStyleSheet(
        "QFrame#record_stats { background: #f8f9fa; border: 1px solid #dfe6e9; }");
    // Titles on top, then a row of figures per mode, each led by the mode's name.
    auto* stats_grid = new QGridLayout(stats_bar);
    stats_grid->setContentsMargins(8, 4, 8, 4);
    stats_grid->setHorizontalSpacing(18);
    stats_grid->setVerticalSpacing(0);
    for (std::size_t i = 0; i < RECORD_STAT_COUNT; ++i) {
        stats_grid->addWidget(
            make_label(RECORD_STAT_CELLS[i].title, text_font(9), "#636e72", stats_bar), 0,
            static_cast<int>(i) + 1);
    }
    for (const core::BetMode mode : RECORD_STAT_ROWS) {
        const std::size_t row = stat_row_of(mode);
        const int grid_row = static_cast<int>(row) + 1;
        stats_grid->addWidget(make_label(qt_text(std::string(core::label_of(mode))), text_font(9),
                                         "#636e72", stats_bar),
                              grid_row, 0);
        for (std::size_t i = 0; i < RECORD_STAT_COUNT; ++i) {
            auto* label = make_label("—", number_font(10, true), "#2c3e50", stats_bar);
            label->setObjectName(
                qt_text(std::string(core::value_of(mode)) + "_" + RECORD_STAT_CELLS[i].key));
            stats_grid->addWidget(label, grid_row, static_cast<int>(i) + 1);
            _record_stat_labels[row][i] = label;
        }
    }
    auto* stats_and_curve = new QHBoxLayout();
    stats_and_curve->setSpacing(6);
    stats_and_curve->addWidget(stats_bar);
    day_curve_ = new DayCurveView(this);
    stats_and_curve->addWidget(day_curve_, 1);
    layout->addLayout(stats_and_curve);
}

QLabel* RecordsPanel::stat_label(core::BetMode mode, std::size_t index) const {
    return _record_stat_labels[stat_row_of(mode)][index];
}

// The clock is read on every call, so with no past day set the answer moves on by itself after
// midnight.
core::Day RecordsPanel::shown_day() const {
    return past_day_.value_or(core::local_day(store_->clock().now()));
}

// Today and any later day clear past_day_ instead of storing the date. A stored today would turn
// into a fixed, read-only past day at midnight.
void RecordsPanel::show_day(core::Day day) {
    if (day < core::local_day(store_->clock().now())) {
        past_day_ = day;
    } else {
        past_day_.reset();
    }
    _refresh_records();
}

void RecordsPanel::_refresh_records() {
    const core::Day today = core::local_day(store_->clock().now());
    const core::Day day = shown_day();
    // A past day's file is only read, never tidied up.
    const auto records = store_->load_records(day, showing_today());
    std::vector<RecordsRow> rows;
    rows.reserve(records.size());
    for (const auto& record : records) {
        rows.push_back(records_table_row(record));
    }
    model_->set_rows(std::move(rows));
    {
        const QSignalBlocker quiet(day_picker_);
        day_picker_->setDate(qt_date(day));
    }
    delete_button_->setEnabled(showing_today());
    clear_button_->setEnabled(showing_today());
    read_only_hint_->setVisible(!showing_today());
    day_curve_->set_curve(day_curve(records));
    _refresh_record_stats(records);
    todays_records_ = showing_today() ? records : store_->load_records(today);
    emit records_refreshed();
}

// Works on the records passed in, so the figures belong to the shown day, not necessarily to
// today.
void RecordsPanel::_refresh_record_stats(const std::vector<core::BetRecord>& records) {
    for (const core::BetMode mode : RECORD_STAT_ROWS) {
        const auto texts = record_stats_texts(stats_of_mode(records, mode));
        const auto& labels = _record_stat_labels[stat_row_of(mode)];
        for (std::size_t i = 0; i < RECORD_STAT_COUNT; ++i) {
            labels[i]->setText(qt_text(texts.values[i]));
        }
        // The last label is the profit and loss cell, because RECORD_STAT_CELLS ends with it; a
        // new cell added after it would take over the colour.
        set_label_colour(labels.back(), qt_text(texts.pl_color));
    }
}

// Collects ids, asks, deletes one by one and then refreshes, also after a failure.
void RecordsPanel::_delete_selected_record() {
    if (!showing_today()) {
        return;
    }
    const auto selected = table_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        prompter_->information(WARNING_TITLE, "请先选中要删除的记录");
        return;
    }
    // The ids are taken before asking: a refresh while the box is open moves the rows.
    std::set<std::string> ids;
    for (const auto& index : selected) {
        ids.insert(model_->row_at(index.row()).id);
    }
    if (!prompter_->ask_yes_no("确认删除", delete_confirmation_text(selected.size()))) {
        return;
    }
    for (const auto& id : ids) {
        // An id that vanished meanwhile is passed over.
        if (const auto deleted = store_->delete_record_by_id(id); !deleted) {
            prompter_->error("删除失败", deleted.error());
            // The first failure ends the loop, so one fault does not open a box per record.
            // Records deleted before it stay deleted, and the refresh below shows what is left.
            break;
        }
    }
    _refresh_records();
}

// Asks the store rather than the table whether there is anything to clear, so records added since
// the last refresh count too. The table is reloaded even if clearing fails.
void RecordsPanel::_clear_all_records() {
    if (!showing_today()) {
        return;
    }
    if (store_->load_records(std::nullopt, false).empty()) {
        prompter_->information(WARNING_TITLE, "当前没有投注记录");
        return;
    }
    if (!prompter_->ask_yes_no("确认清空", "确定清空今日全部投注记录？此操作不可恢复。")) {
        return;
    }
    if (const auto cleared = store_->clear_records(); !cleared) {
        prompter_->error("清空失败", cleared.error());
    }
    _refresh_records();
}

// Watches the viewport rather than the table, since its width already leaves out the frame and the
// vertical scroll bar. The event is passed on, so the table still handles its own resize.
bool RecordsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_->viewport() && event->type() == QEvent::Resize) {
        _fit_columns();
    }
    return QWidget::eventFilter(watched, event);
}

// Replaces the starting widths set in the constructor. A sideways scroll bar that appears as a
// result changes the viewport's height, not its width, so the refit it triggers starts from the
// same width.
void RecordsPanel::_fit_columns() {
    const auto widths = fit_records_columns(table_->viewport()->width(), minimum_widths_);
    for (std::size_t i = 0; i < RECORDS_COLUMN_COUNT; ++i) {
        table_->setColumnWidth(static_cast<int>(i), widths[i]);
    }
}

}  // namespace zelmoro::ui
