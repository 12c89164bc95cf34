/*
 * Turns bet records and their statistics into the texts, tags and colours that the records card
 * shows, without touching any widget. records_table_row makes one table row, including a tag that
 * row_tag_colors later takes apart again to choose the colours. stats_of_mode picks out one mode's
 * records and has them summed up, and record_stats_texts words the result. The functions keep no
 * state, but the order of the texts they return must match the column and cell tables in the
 * header.
 */
#include "ui/records/records_table_rules.hpp"

#include <algorithm>
#include <iterator>

#include "betting/hint_text.hpp"
#include "core/numbers.hpp"

namespace zelmoro::ui {

// An unknown mode text gives an empty optional, which never equals REAL, so the record counts as
// simulated.
bool is_real_record(const core::BetRecord& record) {
    return core::bet_mode_from(record.bet_mode) == core::BetMode::REAL;
}

// The words and the prefix must stay as row_tag_colors expects them. A lost simulated bet gives
// "simulate_lost", a lost real one "lost".
std::string _record_row_tag(const core::BetRecord& record) {
    std::string status_part;
    switch (record.status) {
        case core::BetStatus::WON:
            status_part = "won";
            break;
        case core::BetStatus::LOST:
            status_part = "lost";
            break;
        case core::BetStatus::FAILED:
            status_part = "failed";
            break;
        case core::BetStatus::PENDING:
            status_part = "pending";
            break;
    }
    return is_real_record(record) ? status_part : "simulate_" + status_part;
}

// The prefix decides the background and the rest decides the text colour: "simulate_won" gives
// green text on the simulated background, "won" the same green on the table's own. Pending has no
// branch and keeps the starting colour, as does any status word not listed.
RowColors row_tag_colors(const std::string& tag) {
    constexpr std::string_view SIMULATE_PREFIX = "simulate_";
    const bool simulate = tag.starts_with(SIMULATE_PREFIX);
    const std::string_view status =
        simulate ? std::string_view(tag).substr(SIMULATE_PREFIX.size()) : std::string_view(tag);
    std::string text = "#f39c12";
    if (status == "won") {
        text = "#27ae60";
    } else if (status == "lost") {
        text = "#c0392b";
    } else if (status == "failed") {
        text = "#8e44ad";
    }
    return {text, simulate ? SIMULATE_ROW_BACKGROUND : ""};
}

// An unknown mode is shown as it was stored, although the row's tag and the statistics treat it as
// simulated; an empty one becomes a dash.
std::string _format_mode(const core::BetRecord& record) {
    if (const auto mode = core::bet_mode_from(record.bet_mode)) {
        return std::string(core::label_of(*mode));
    }
    return record.bet_mode.empty() ? "—" : record.bet_mode;
}

// The number comes from code_count, not from the length of the list, so it is shown even when the
// record carries no codes; the brackets are then left out.
std::string _format_push_codes(const core::BetRecord& record) {
    std::string text = "推" + std::to_string(record.code_count) + "码";
    if (!record.codes.empty()) {
        text += " [" + betting::join_codes(record.codes) + "]";
    }
    return text;
}

std::string _format_record_pl(const core::BetRecord& record) {
    return core::format_signed(record.profit_loss);
}

RecordsRow records_table_row(const core::BetRecord& record) {
    const std::string position = record.position_name.empty()
                                     ? "第" + std::to_string(record.position) + "名"
                                     : record.position_name;
    // The nine texts follow the order of RECORDS_COLUMNS. A missing one would still compile and
    // leave the last column empty. The id is not displayed; deleting uses it to find the record.
    return {
        record.id,
        {record.bet_time, record.issue, _format_mode(record), position, _format_push_codes(record),
         core::format_fixed(record.amount), std::string(core::value_of(record.status)),
         core::format_fixed(record.win_amount), _format_record_pl(record)},
        _record_row_tag(record)};
}

RecordStatsTexts record_stats_texts(const core::RecordsStats& stats) {
    // Without a decided bet the fraction is left out rather than shown as 0/0. With 3 won and 2
    // lost it reads (3/5), behind the rate taken from stats.
    const int decided = stats.win_count + stats.loss_count;
    const std::string win_rate = decided > 0 ? core::format_fixed(stats.win_rate, 1) + "% (" +
                                                   std::to_string(stats.win_count) + "/" +
                                                   std::to_string(decided) + ")"
                                             : "0.0%";
    std::string pl_color = "#2c3e50";
    if (stats.total_profit_loss > 0) {
        pl_color = "#27ae60";
    } else if (stats.total_profit_loss < 0) {
        pl_color = "#c0392b";
    }
    // In the order of RECORD_STAT_CELLS, profit and loss last, which is the cell the panel gives
    // pl_color.
    return {
        {std::to_string(stats.max_win_streak) + "期", std::to_string(stats.max_loss_streak) + "期",
         win_rate, core::format_fixed(stats.total_bet_amount),
         core::format_fixed(stats.total_win_amount), core::format_signed(stats.total_profit_loss)},
        pl_color};
}

// Compares by real or not real rather than by mode text, so a record with an unknown mode lands in
// the simulated row and each record counts in exactly one of the two.
core::RecordsStats stats_of_mode(const std::vector<core::BetRecord>& records, core::BetMode mode) {
    const bool real = mode == core::BetMode::REAL;
    std::vector<core::BetRecord> of_mode;
    std::copy_if(records.begin(), records.end(), std::back_inserter(of_mode),
                 [real](const core::BetRecord& r) { return is_real_record(r) == real; });
    return core::summarize_records_stats(of_mode);
}

// A height of 220 gives 184 / 26, so 7 rows; 300 gives 10, cut to 8; 150 gives 4, raised to 6.
int records_table_rows(int card_height) {
    // Truncation differs from flooring only below zero, where the minimum applies anyway.
    return std::clamp((card_height - 36) / RECORDS_ROW_HEIGHT, RECORDS_MIN_ROWS, RECORDS_MAX_ROWS);
}

std::string delete_confirmation_text(int selected_count) {
    return "确定删除选中的 " + std::to_string(selected_count) + " 条记录？";
}

}  // namespace zelmoro::ui
