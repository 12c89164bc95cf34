/*
 * Declares the analysis of one position and the functions that build it, score codes with it and
 * turn it into text. Build a HistoryAnalysis first; the score, stat and merge functions take it by
 * const reference and return new lists, leaving the plan they were given untouched.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ai/code_lists.hpp"
#include "ai/pattern_analysis.hpp"
#include "core/json_value.hpp"
#include "core/models.hpp"
#include "feeds/expert_feed.hpp"

// Statistics of one position's recent draws, code scores, and the statistical ways of cutting a
// plan down ("杀码") or filling it up ("补码").
namespace zelmoro::ai {

// Code -> count in the order codes were first counted.
using OrderedCounts = std::vector<std::pair<int, int>>;

// Its lists and maps describe the same series of draws, so they should be built together rather
// than changed one by one.
struct HistoryAnalysis {
    // The number of values found, or the requested size when there are none.
    int window = 0;
    // Newest first, with issues[i] naming the draw of values[i].
    std::vector<int> values;
    std::vector<std::string> issues;
    // Holds drawn codes only; read a missing one as 0.
    CodeCounts freq;
    // Draws since each code of the range last appeared; equals the number of values if it did not.
    CodeCounts omission;
    std::vector<int> hot_recent;
    // At most three codes each, fewer only when the range itself is smaller.
    std::vector<int> warming;
    std::vector<int> cooling;
    OrderedCounts expert_hit_freq;
    int code_min = 1;
    int code_max = 10;
    std::optional<PatternAnalysis> patterns;

    // Compares every field, the patterns included.
    bool operator==(const HistoryAnalysis&) const = default;
};

// Two parallel lists of equal length, newest first.
struct PositionSeries {
    std::vector<int> values;
    std::vector<std::string> issues;
};

// A given window is clamped into [min_window, max_window]; an absent one is drawn uniformly from
// that range by the process-wide generator, afresh on every call.
int _pick_history_window(std::optional<int> window, int min_window, int max_window);
int _clamp_history_window(std::optional<int> window);
int _clamp_ai_plan_history_window(std::optional<int> window);

PositionSeries _position_series(std::span<const core::DrawRecord> history, int position,
                                int window);
int _omission(const std::vector<int>& values, int code);
// The limit is multiplied by three and bounds the codes counted, not the rows read.
OrderedCounts _expert_first_period_hit_freq(std::span<const feeds::ExpertPlanRow> rows,
                                            int code_min, int code_max, int limit = 12);

// A zero or absent position_count is taken from the newest draw, and with no draws it becomes 10.
HistoryAnalysis _build_history_analysis(std::span<const core::DrawRecord> history, int position,
                                        std::span<const feeds::ExpertPlanRow> expert_rows,
                                        std::optional<int> window, int code_min = 1,
                                        int code_max = 10,
                                        std::optional<int> position_count = std::nullopt,
                                        const std::vector<std::string>* position_names = nullptr);

double _code_keep_score(int code, const HistoryAnalysis& analysis);
double _code_expand_score(int code, const HistoryAnalysis& analysis);

std::vector<int> _stat_reduce(const std::vector<int>& plan, int target,
                              const HistoryAnalysis& analysis);
std::vector<int> _stat_expand(const std::vector<int>& plan, int target,
                              const HistoryAnalysis& analysis);
// The alternatives rank mainly by recency and omission, so they can pick other codes from the same
// analysis.
std::vector<int> _stat_reduce_alt(const std::vector<int>& plan, int target,
                                  const HistoryAnalysis& analysis);
std::vector<int> _stat_expand_alt(const std::vector<int>& plan, int target,
                                  const HistoryAnalysis& analysis);

std::vector<int> _merge_reduce(const std::vector<int>& plan, const std::vector<int>& ai, int target,
                               const HistoryAnalysis& analysis);
std::vector<int> _merge_expand(const std::vector<int>& plan, const std::vector<int>& ai, int target,
                               const HistoryAnalysis& analysis);

// Both validators return nothing on any violation and never repair a choice.
std::optional<std::vector<int>> _validate_reduce(const std::vector<int>& plan, int target,
                                                 const std::vector<int>& picked);
std::optional<std::vector<int>> _validate_expand(const std::vector<int>& plan, int target,
                                                 const std::vector<int>& picked, int code_min,
                                                 int code_max);

// The service's "codes" read leniently: whole numbers in range, first appearance kept.
std::vector<int> _normalize_codes(const core::Json& raw, int code_min, int code_max);

std::string _format_history_text(const HistoryAnalysis& analysis, const std::string& position_name);
std::string _summarize_expert_rows(std::span<const feeds::ExpertPlanRow> rows, int limit = 12);

}  // namespace zelmoro::ai
