#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/models.hpp"
#include "core/records_store.hpp"

// Columns, cell texts, row tags and statistics texts of the bet records table.
namespace zelmoro::ui {

enum class CellAlignment { LEFT, CENTER };

struct RecordsColumn {
    const char* key;
    const char* heading;
    int width;  // at the table's standard width; columns grow and shrink from it together
    CellAlignment alignment;
    // The widest text the column must show whole: a day's issue numbers whole; a longer one
    // is cut in the middle, and shown in full as a tooltip.
    const char* widest_text;
};

inline constexpr std::size_t RECORDS_COLUMN_COUNT = 9;
inline constexpr std::array<RecordsColumn, RECORDS_COLUMN_COUNT> RECORDS_COLUMNS{{
    {"time", "投注时间", 150, CellAlignment::LEFT, "2026-12-15 23:59:59"},
    {"issue", "期号", 86, CellAlignment::CENTER, "202612151440"},
    {"mode", "模式", 44, CellAlignment::CENTER, "模拟"},
    {"position", "位置", 52, CellAlignment::CENTER, "第10名"},
    {"codes", "推注", 118, CellAlignment::CENTER, "推3码 [2,5,9]"},
    {"amount", "总金额", 68, CellAlignment::CENTER, "9999.00"},
    {"status", "状态", 52, CellAlignment::CENTER, "待开奖"},
    {"win", "中奖金额", 68, CellAlignment::CENTER, "99999.00"},
    {"pl", "盈亏", 68, CellAlignment::CENTER, "+9999.00"},
}};

inline constexpr int RECORDS_ROW_HEIGHT = 26;
// The table never shows fewer rows; it grows with the card beyond them.
inline constexpr int RECORDS_MIN_ROWS = 6;

using RecordsColumnWidths = std::array<int, RECORDS_COLUMN_COUNT>;

// Widths that fill `available` pixels: every column in proportion to its standard width, none
// below its minimum. When even the minimums do not fit, the minimums (the table scrolls).
RecordsColumnWidths fit_records_columns(int available, const RecordsColumnWidths& minimums);
inline constexpr const char* SIMULATE_ROW_BACKGROUND = "#eceff1";

// A record of the real mode; any other mode text, unknown ones included, counts as simulated.
bool is_real_record(const core::BetRecord& record);

// "won", "lost", "pending" or "failed", with "simulate_" in front for a simulate record.
std::string _record_row_tag(const core::BetRecord& record);

struct RowColors {
    std::string text;
    std::string background;  // empty: the table's own
};
RowColors row_tag_colors(const std::string& tag);

std::string _format_mode(const core::BetRecord& record);
std::string _format_push_codes(const core::BetRecord& record);
std::string _format_record_pl(const core::BetRecord& record);

struct RecordsRow {
    std::string id;
    std::array<std::string, RECORDS_COLUMN_COUNT> cells;
    std::string tag;
};
RecordsRow records_table_row(const core::BetRecord& record);

struct RecordStatCell {
    const char* key;
    const char* title;
};
inline constexpr std::size_t RECORD_STAT_COUNT = 6;
inline constexpr std::array<RecordStatCell, RECORD_STAT_COUNT> RECORD_STAT_CELLS{{
    {"max_win", "最大连中"},
    {"max_loss", "最大连错"},
    {"win_rate", "中奖率"},
    {"bet_total", "下注总额"},
    {"win_total", "中奖金额"},
    {"pl_total", "盈亏"},
}};

struct RecordStatsTexts {
    std::array<std::string, RECORD_STAT_COUNT> values;  // in RECORD_STAT_CELLS order
    std::string pl_color;
};
RecordStatsTexts record_stats_texts(const core::RecordsStats& stats);

// The rows of the statistics bar, top to bottom, each over the records of its mode alone.
inline constexpr std::array<core::BetMode, 2> RECORD_STAT_ROWS{core::BetMode::SIMULATE,
                                                               core::BetMode::REAL};
core::RecordsStats stats_of_mode(const std::vector<core::BetRecord>& records, core::BetMode mode);

std::string delete_confirmation_text(int selected_count);

}  // namespace zelmoro::ui
