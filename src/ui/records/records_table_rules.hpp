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
    int width;
    CellAlignment alignment;
};

inline constexpr std::size_t RECORDS_COLUMN_COUNT = 9;
inline constexpr std::array<RecordsColumn, RECORDS_COLUMN_COUNT> RECORDS_COLUMNS{{
    {"time", "投注时间", 150, CellAlignment::LEFT},
    {"issue", "期号", 86, CellAlignment::CENTER},
    {"mode", "模式", 44, CellAlignment::CENTER},
    {"position", "位置", 52, CellAlignment::CENTER},
    {"codes", "推注", 118, CellAlignment::CENTER},
    {"amount", "总金额", 68, CellAlignment::CENTER},
    {"status", "状态", 52, CellAlignment::CENTER},
    {"win", "中奖金额", 68, CellAlignment::CENTER},
    {"pl", "盈亏", 68, CellAlignment::CENTER},
}};

inline constexpr int RECORDS_ROW_HEIGHT = 26;
inline constexpr int RECORDS_MAX_ROWS = 8;
inline constexpr int RECORDS_MIN_ROWS = 6;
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

// Table height in rows for a records card of that height.
int records_table_rows(int card_height);

std::string delete_confirmation_text(int selected_count);

}  // namespace zelmoro::ui
