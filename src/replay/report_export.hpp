#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "replay/replay_runner.hpp"

// A replay's report as text and CSV (UTF-8, comma-separated, a header line first).
namespace zelmoro::replay {

// The bets CSV: a header, then one row per bet of every set: set, issue, bet time, codes,
// stakes, odds, status, result, running result of that set.
std::string bets_csv_header();
std::string bet_csv_row(const std::string& set_label, const core::BetRecord& record,
                        double running);
// The header and every set's rows as written while it was replayed, copied into `path`
// piece by piece, so a year of bets never sits in memory at once.
core::Outcome write_bets_csv(std::span<const SetResult> sets, const std::filesystem::path& path);

// The guards of a set, as a comparison shows them beside the figures.
enum class GuardColumn { LOSS_STREAK, STAKE_CAP, DRAWDOWN, COOLDOWN };
inline constexpr GuardColumn ALL_GUARD_COLUMNS[] = {
    GuardColumn::LOSS_STREAK, GuardColumn::STAKE_CAP, GuardColumn::DRAWDOWN, GuardColumn::COOLDOWN};
std::string guard_column_title(GuardColumn column);
double guard_column_value(const core::AppSettings& settings, GuardColumn column);
// "关闭" when off, else the setting with its unit ("3 期").
std::string guard_column_text(const core::AppSettings& settings, GuardColumn column);

// One row per set with its guards and every figure, in the given order (see order_by).
std::string comparison_csv(std::span<const SetResult> sets, std::span<const std::size_t> order);

// The report as the terminal prints it: each set's figures, where they happened, the running
// result at the end of each day, and a comparison table when there are several sets.
std::string report_text(const ReplayResult& result, const std::string& lottery_name);

}  // namespace zelmoro::replay
