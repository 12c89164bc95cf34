/*
 * Declares the pattern summary for one draw position and the steps that work it out from recent
 * draws. build_pattern_analysis takes the draws, the position's values and the frequency and
 * omission counts, and returns them condensed into one PatternAnalysis. That record is then read
 * through a pointer by pattern_score_bonus, which yields a number for one code, and by
 * format_pattern_text, which yields text. The underscored steps at the end take plain labels,
 * values and counts instead of the record, so they can be called separately.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ai/code_lists.hpp"
#include "core/models.hpp"

// Odd/even, big/small, hot/warm/cold and dragon/tiger regularities of one position's draws.
namespace zelmoro::ai {

// Holds its data by value, with no pointer or view into the draws, so a result stays usable after
// the history it was built from is gone.
struct PatternAnalysis {
    int size_threshold = 0;
    std::vector<int> parity_odd_codes;
    std::vector<int> parity_even_codes;
    std::vector<int> size_small_codes;
    std::vector<int> size_big_codes;
    std::vector<std::string> parity_recent;
    std::vector<std::string> size_recent;
    int parity_odd_count = 0;
    int parity_even_count = 0;
    int size_big_count = 0;
    int size_small_count = 0;
    std::string parity_streak_label;
    int parity_streak_len = 0;
    std::string size_streak_label;
    int size_streak_len = 0;
    std::vector<int> hot_codes;
    std::vector<int> warm_codes;
    std::vector<int> cold_codes;
    std::vector<std::string> dragon_tiger_recent;
    int dragon_count = 0;
    int tiger_count = 0;
    int tie_count = 0;
    std::string dragon_tiger_streak_label;
    int dragon_tiger_streak_len = 0;
    std::string dragon_tiger_pair_desc;
    std::vector<int> dragon_favor_codes;
    std::vector<int> tiger_favor_codes;
    std::string next_parity_hint;
    std::string next_size_hint;
    std::string next_dragon_tiger_hint;

    // Vectors compare element by element in order, so the same codes listed in another order make
    // two analyses unequal. A newly added field joins the comparison automatically.
    bool operator==(const PatternAnalysis&) const = default;
};

struct Streak {
    std::string label;
    int length = 0;
};

struct HotWarmCold {
    std::vector<int> hot;
    std::vector<int> warm;
    std::vector<int> cold;
};

int size_threshold_for(int code_min, int code_max);
std::string parity_label(int code);
std::string size_label(int code, int code_min, int code_max);

// `values` newest first; `history` newest first; `position` 1-based.
PatternAnalysis build_pattern_analysis(std::span<const core::DrawRecord> history, int position,
                                       const std::vector<int>& values, const CodeCounts& freq,
                                       const CodeCounts& omission, int window, int code_min = 1,
                                       int code_max = 10,
                                       std::optional<int> position_count = std::nullopt,
                                       const std::vector<std::string>* position_names = nullptr);

// `patterns` is a pointer because an analysis may carry none: _with_pattern passes nullptr in that
// case and still adds the result to its base score.
double pattern_score_bonus(int code, const PatternAnalysis* patterns);
std::string format_pattern_text(const PatternAnalysis* patterns);

// Steps other components and tests name.
Streak _streak(const std::vector<std::string>& labels);
std::string _next_trend_hint(const std::vector<std::string>& labels, int count_a, int count_b,
                             const std::string& label_a, const std::string& label_b,
                             int reversal_after = 3);
// Zero-based indexes of the position and its mirror; absent when it has none.
std::optional<std::pair<int, int>> _dragon_tiger_pair_indices(int position, int position_count);
std::string _dragon_tiger_label(int left_code, int right_code);
HotWarmCold _classify_hot_warm_cold(const std::vector<int>& values, const CodeCounts& freq,
                                    const CodeCounts& omission, int window, int code_min,
                                    int code_max);
std::vector<int> _favor_codes_by_side(const std::string& side, int code_min, int code_max);

}  // namespace zelmoro::ai
