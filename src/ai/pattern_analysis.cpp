/*
 * Labels a position's values as odd or even and big or small, compares the position with its
 * mirror position in each draw, and sorts the codes into hot, warm and cold.
 * build_pattern_analysis gathers labels and counts first, then the streaks, then the hints derived
 * from both. pattern_score_bonus and format_pattern_text only read that finished result. Label
 * lists run newest first, so a streak always begins at the latest draw.
 */
#include "ai/pattern_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace zelmoro::ai {

namespace {

// These labels are display text and also the values compared when hints are made and scored, so a
// changed spelling has to come from these constants everywhere.
const std::string ODD = "单";
const std::string EVEN = "双";
const std::string BIG = "大";
const std::string SMALL = "小";
const std::string DRAGON = "龙";
const std::string TIGER = "虎";
const std::string TIE = "和";
const std::string BALANCED = "均衡";
const std::string NONE = "无";

int count_of(const CodeCounts& counts, int code, int missing) {
    auto found = counts.find(code);
    return found == counts.end() ? missing : found->second;
}

std::string codes_or_none(const std::vector<int>& codes) {
    return codes.empty() ? NONE : format_code_list(codes);
}

// Shows the eight newest labels at most, leaving the counts and streaks to cover the full window.
std::string trend_text(const std::vector<std::string>& labels) {
    if (labels.empty()) return NONE;
    std::string text;
    const std::size_t shown = std::min<std::size_t>(labels.size(), 8);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += "→";
        text += labels[i];
    }
    return text;
}

std::string label_or_none(const std::string& label) { return label.empty() ? NONE : label; }

// The index is 0-based while the fallback name is 1-based: index 2 without a matching name gives
// "第3名".
std::string position_name_at(const std::vector<std::string>* names, int index) {
    if (names != nullptr && index >= 0 && static_cast<std::size_t>(index) < names->size()) {
        return (*names)[static_cast<std::size_t>(index)];
    }
    return "第" + std::to_string(index + 1) + "名";
}

// A count of 0 is treated like an absent one. The newest draw then decides, and 10 is used when
// there is no draw at all.
int resolve_position_count(std::optional<int> position_count,
                           std::span<const core::DrawRecord> history) {
    if (position_count && *position_count != 0) return *position_count;
    if (!history.empty()) return static_cast<int>(history.front().numbers.size());
    return 10;
}

std::string dragon_tiger_hint(const PatternAnalysis& result) {
    if (result.dragon_tiger_recent.empty()) return BALANCED;
    // Ties are left out so that they neither break a run nor count toward it: dragon, tie, dragon
    // is a run of two here, though the displayed streak is one.
    std::vector<std::string> without_ties;
    for (const auto& label : result.dragon_tiger_recent) {
        if (label != TIE) without_ties.push_back(label);
    }
    std::string hint =
        _next_trend_hint(without_ties, result.dragon_count, result.tiger_count, DRAGON, TIGER, 4);
    const auto& run_label = result.dragon_tiger_streak_label;
    if (hint == BALANCED && (run_label == DRAGON || run_label == TIGER)) hint = run_label;
    return hint;
}

}  // namespace

// For 1..10 this gives 1 + 5 = 6, so 6 to 10 are big. A range of odd length puts the extra code on
// the big side: 1..9 gives 5, with five big codes and four small.
int size_threshold_for(int code_min, int code_max) {
    const int span = code_max - code_min + 1;
    return code_min + span / 2;
}

// Compared with 0 rather than 1 because the remainder of a negative odd number is -1 in C++.
std::string parity_label(int code) { return code % 2 != 0 ? ODD : EVEN; }

std::string size_label(int code, int code_min, int code_max) {
    return code >= size_threshold_for(code_min, code_max) ? BIG : SMALL;
}

// Length of the run of equal labels at the front of the list, which is the current streak. An
// empty list gives a default Streak.
Streak _streak(const std::vector<std::string>& labels) {
    if (labels.empty()) return {};
    Streak run{labels.front(), 0};
    for (const auto& label : labels) {
        if (label != run.label) break;
        ++run.length;
    }
    return run;
}

// Guesses the next label from the current streak first and from the overall share only when the
// streak is a single draw. count_a must belong to label_a and count_b to label_b, or the share
// points to the wrong side.
std::string _next_trend_hint(const std::vector<std::string>& labels, int count_a, int count_b,
                             const std::string& label_a, const std::string& label_b,
                             int reversal_after) {
    if (labels.empty()) return BALANCED;
    const Streak run = _streak(labels);
    // A run this long is expected to turn. With reversal_after at 4, runs of two or three are
    // followed and a run of four flips to the other label.
    if (run.length >= reversal_after) return run.label == label_a ? label_b : label_a;
    if (run.length >= 2) return run.label;
    const int total = count_a + count_b;
    // Keeps the division below from running with a zero total.
    if (total <= 0) return BALANCED;
    const double share = static_cast<double>(count_a) / total;
    if (share >= 0.58) return label_a;
    if (share <= 0.42) return label_b;
    // Shares strictly between 0.42 and 0.58 favour neither side, so the newest label decides. With
    // 6 against 4 the share is 0.6 and label_a wins above; with 5 against 5 it lands here.
    return run.label.empty() ? BALANCED : run.label;
}

std::optional<std::pair<int, int>> _dragon_tiger_pair_indices(int position, int position_count) {
    if (position_count < 2) return std::nullopt;
    // Position 3 of 10 mirrors to 8 and gives indexes 2 and 7, while position 8 gives 7 and 2, so
    // the same draw reads as dragon from one side and tiger from the other. The middle of an odd
    // count mirrors to itself and has no pair.
    const int mirror = position_count + 1 - position;
    if (mirror == position) return std::nullopt;
    return std::make_pair(position - 1, mirror - 1);
}

std::string _dragon_tiger_label(int left_code, int right_code) {
    if (left_code > right_code) return DRAGON;
    if (left_code < right_code) return TIGER;
    return TIE;
}

// Puts each code of the range into exactly one group, testing hot before cold and leaving the rest
// warm.
HotWarmCold _classify_hot_warm_cold(const std::vector<int>& values, const CodeCounts& freq,
                                    const CodeCounts& omission, int window, int code_min,
                                    int code_max) {
    int total = 0;
    for (const auto& [code, count] : freq) total += count;
    const int range_size = code_max - code_min + 1;
    const double avg = range_size > 0 ? static_cast<double>(total) / range_size : 0.0;
    const std::set<int> recent3(values.begin(),
                                values.begin() + std::min<std::size_t>(values.size(), 3));
    // With 30 values over 10 codes the average is 3 and the cut is the larger of 3.45 and 4, so 4
    // draws make a code hot. The added 1 decides for small averages, the 15 percent for large
    // ones.
    const double hot_cut = std::max(avg * 1.15, avg + 1);
    // A window of 30 gives 16, while a window of 10 would give 5 and is raised to the minimum of
    // 8.
    const int cold_cut = std::max(8, static_cast<int>(std::trunc(window * 0.55)));

    struct Entry {
        int code;
        bool recent;
        int count;
        int omit;
    };
    std::vector<Entry> hot;
    std::vector<Entry> warm;
    std::vector<Entry> cold;
    for (int code = code_min; code <= code_max; ++code) {
        const Entry entry{code, recent3.count(code) > 0, count_of(freq, code, 0),
                          count_of(omission, code, window)};
        // One appearance in the three newest draws is enough to be hot, however low the count.
        if (entry.recent || entry.count >= hot_cut) {
            hot.push_back(entry);
        } else if (entry.omit >= cold_cut) {
            cold.push_back(entry);
        } else {
            warm.push_back(entry);
        }
    }
    // Hot codes are ordered by recent appearance, then count, then shorter omission; the omission
    // is negated so that all three fields sort highest first.
    std::stable_sort(hot.begin(), hot.end(), [](const Entry& a, const Entry& b) {
        return std::make_tuple(a.recent, a.count, -a.omit) >
               std::make_tuple(b.recent, b.count, -b.omit);
    });
    // Longest absence first, an order pattern_score_bonus relies on when it rewards only the front
    // of this list.
    std::stable_sort(cold.begin(), cold.end(),
                     [](const Entry& a, const Entry& b) { return a.omit > b.omit; });
    std::stable_sort(warm.begin(), warm.end(),
                     [](const Entry& a, const Entry& b) { return a.count > b.count; });

    auto codes_of = [](const std::vector<Entry>& entries) {
        std::vector<int> codes;
        codes.reserve(entries.size());
        for (const auto& entry : entries) codes.push_back(entry.code);
        return codes;
    };
    return {codes_of(hot), codes_of(warm), codes_of(cold)};
}

// Dragon, the side with the higher number, favours the big codes and tiger the small ones: 6 to 10
// and 1 to 5 for a range of 1..10. Any other label favours the whole range.
std::vector<int> _favor_codes_by_side(const std::string& side, int code_min, int code_max) {
    const int threshold = size_threshold_for(code_min, code_max);
    if (side == DRAGON) return code_range(threshold, code_max);
    if (side == TIGER) return code_range(code_min, threshold - 1);
    return code_range(code_min, code_max);
}

PatternAnalysis build_pattern_analysis(std::span<const core::DrawRecord> history, int position,
                                       const std::vector<int>& values, const CodeCounts& freq,
                                       const CodeCounts& omission, int window, int code_min,
                                       int code_max, std::optional<int> position_count,
                                       const std::vector<std::string>* position_names) {
    PatternAnalysis result;
    result.size_threshold = size_threshold_for(code_min, code_max);
    for (int code = code_min; code <= code_max; ++code) {
        (code % 2 != 0 ? result.parity_odd_codes : result.parity_even_codes).push_back(code);
        (code < result.size_threshold ? result.size_small_codes : result.size_big_codes)
            .push_back(code);
    }

    for (int value : values) {
        result.parity_recent.push_back(parity_label(value));
        result.size_recent.push_back(size_label(value, code_min, code_max));
        if (value % 2 != 0) ++result.parity_odd_count;
        if (value >= result.size_threshold) ++result.size_big_count;
    }
    const int value_count = static_cast<int>(values.size());
    // Taken as the remainder, so the two counts of each kind always add up to the number of
    // values.
    result.parity_even_count = value_count - result.parity_odd_count;
    result.size_small_count = value_count - result.size_big_count;

    const Streak parity_run = _streak(result.parity_recent);
    result.parity_streak_label = parity_run.label;
    result.parity_streak_len = parity_run.length;
    const Streak size_run = _streak(result.size_recent);
    result.size_streak_label = size_run.label;
    result.size_streak_len = size_run.length;

    HotWarmCold temperature =
        _classify_hot_warm_cold(values, freq, omission, window, code_min, code_max);
    result.hot_codes = std::move(temperature.hot);
    result.warm_codes = std::move(temperature.warm);
    result.cold_codes = std::move(temperature.cold);

    const auto pair =
        _dragon_tiger_pair_indices(position, resolve_position_count(position_count, history));
    if (pair) {
        const auto [left, right] = *pair;
        result.dragon_tiger_pair_desc =
            position_name_at(position_names, left) + "vs" + position_name_at(position_names, right);
        // Covers the first `window` draws, and a skipped draw is not replaced by an older one. A
        // negative window becomes 0 before it meets the unsigned size.
        const std::size_t walked = std::min<std::size_t>(history.size(), std::max(window, 0));
        for (std::size_t i = 0; i < walked; ++i) {
            const auto& numbers = history[i].numbers;
            const auto size = static_cast<int>(numbers.size());
            // Covers draws too short for either position, and also a position beyond the count,
            // whose mirror index is negative: position 12 of 10 mirrors to index -2.
            if (left < 0 || right < 0 || left >= size || right >= size) continue;
            std::string label = _dragon_tiger_label(numbers[static_cast<std::size_t>(left)],
                                                    numbers[static_cast<std::size_t>(right)]);
            if (label == DRAGON) {
                ++result.dragon_count;
            } else if (label == TIGER) {
                ++result.tiger_count;
            } else {
                ++result.tie_count;
            }
            result.dragon_tiger_recent.push_back(std::move(label));
        }
    } else {
        result.dragon_tiger_pair_desc = "无对称位";
    }
    const Streak dragon_run = _streak(result.dragon_tiger_recent);
    result.dragon_tiger_streak_label = dragon_run.label;
    result.dragon_tiger_streak_len = dragon_run.length;

    result.dragon_favor_codes = _favor_codes_by_side(DRAGON, code_min, code_max);
    result.tiger_favor_codes = _favor_codes_by_side(TIGER, code_min, code_max);

    // The odd count goes with ODD and the big count with BIG, matching the argument order
    // _next_trend_hint expects.
    result.next_parity_hint = _next_trend_hint(result.parity_recent, result.parity_odd_count,
                                               result.parity_even_count, ODD, EVEN);
    result.next_size_hint = _next_trend_hint(result.size_recent, result.size_big_count,
                                             result.size_small_count, BIG, SMALL);
    // Reads the labels, counts and streak label out of the result, so it has to come after they
    // are set.
    result.next_dragon_tiger_hint = dragon_tiger_hint(result);
    return result;
}

// Adds up independent bonuses on top of the statistical score. In 1..10, code 7 with odd, big and
// dragon hinted and a place among the hot codes gets 1.6 + 1.6 + 1.3 + 1.8 = 6.3, the maximum. A
// balanced hint adds nothing for its kind.
double pattern_score_bonus(int code, const PatternAnalysis* patterns) {
    if (patterns == nullptr) return 0.0;
    const PatternAnalysis& p = *patterns;
    double bonus = 0.0;
    const bool odd = contains_code(p.parity_odd_codes, code);
    if ((p.next_parity_hint == ODD && odd) || (p.next_parity_hint == EVEN && !odd)) bonus += 1.6;
    const bool big = contains_code(p.size_big_codes, code);
    if ((p.next_size_hint == BIG && big) || (p.next_size_hint == SMALL && !big)) bonus += 1.6;
    if (contains_code(p.hot_codes, code)) {
        bonus += 1.3;
    } else if (contains_code(p.warm_codes, code)) {
        bonus += 0.7;
    } else {
        // Only the two longest-absent cold codes earn the small bonus; the end is capped so that a
        // shorter list is not overrun.
        const auto longest_absent =
            p.cold_codes.begin() + std::min<std::ptrdiff_t>(std::ssize(p.cold_codes), 2);
        if (std::find(p.cold_codes.begin(), longest_absent, code) != longest_absent) bonus += 0.4;
    }
    if ((p.next_dragon_tiger_hint == DRAGON && contains_code(p.dragon_favor_codes, code)) ||
        (p.next_dragon_tiger_hint == TIGER && contains_code(p.tiger_favor_codes, code))) {
        bonus += 1.8;
    }
    return bonus;
}

std::string format_pattern_text(const PatternAnalysis* patterns) {
    if (patterns == nullptr) return {};
    const PatternAnalysis& p = *patterns;
    std::string text = "规律分析:";
    text += "\n单双: 近窗单" + std::to_string(p.parity_odd_count) + "次/双" +
            std::to_string(p.parity_even_count) + "次，当前连出" +
            label_or_none(p.parity_streak_label) + std::to_string(p.parity_streak_len) +
            "期，倾向" + p.next_parity_hint;
    text += "\n大小(阈值≥" + std::to_string(p.size_threshold) + "为大): 大" +
            std::to_string(p.size_big_count) + "次/小" + std::to_string(p.size_small_count) +
            "次，当前连出" + label_or_none(p.size_streak_label) +
            std::to_string(p.size_streak_len) + "期，倾向" + p.next_size_hint;
    text += "\n冷热: 热号" + codes_or_none(p.hot_codes) + "，温号" + codes_or_none(p.warm_codes) +
            "，冷号" + codes_or_none(p.cold_codes);
    text += "\n单双走势(新→旧): " + trend_text(p.parity_recent);
    text += "\n大小走势(新→旧): " + trend_text(p.size_recent);
    // Skipped when no draw could be compared, as for a position without a mirror, so the text
    // carries no empty dragon and tiger section.
    if (!p.dragon_tiger_recent.empty()) {
        text += "\n龙虎(" + p.dragon_tiger_pair_desc + "): 龙" + std::to_string(p.dragon_count) +
                "次/虎" + std::to_string(p.tiger_count) + "次/和" + std::to_string(p.tie_count) +
                "次，当前连出" + label_or_none(p.dragon_tiger_streak_label) +
                std::to_string(p.dragon_tiger_streak_len) + "期，倾向" + p.next_dragon_tiger_hint;
        text += "\n龙虎走势(新→旧): " + trend_text(p.dragon_tiger_recent);
        text += "\n龙侧倾向号码: " + format_code_list(p.dragon_favor_codes) +
                "，虎侧倾向号码: " + format_code_list(p.tiger_favor_codes);
    }
    return text;
}

}  // namespace zelmoro::ai
