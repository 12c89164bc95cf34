/*
 * Condenses one position's draws into a HistoryAnalysis, scores codes from it, and uses the scores
 * to shorten or lengthen a plan, alone or merged with the AI service's choice. Draws are taken
 * newest first, so an index into the values is also an age in draws. _build_history_analysis fills
 * the analysis; the scoring, merging and text functions only read it. _normalize_codes turns the
 * service's raw JSON into the plain list that the validating and merging functions take. Rankings
 * use a stable sort, so ties keep the order of the list being ranked.
 */
#include "ai/history_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <tuple>

#include "core/catalogue.hpp"
#include "core/numbers.hpp"
#include "core/random.hpp"

namespace zelmoro::ai {

namespace {

int count_of(const CodeCounts& counts, int code, int missing) {
    auto found = counts.find(code);
    return found == counts.end() ? missing : found->second;
}

// A linear search, because the pairs stay in first-counted order rather than sorted by code.
int ordered_count_of(const OrderedCounts& counts, int code) {
    for (const auto& [counted, count] : counts) {
        if (counted == code) return count;
    }
    return 0;
}

// The codes ordered by key, highest first; the sort is stable so equal keys keep list order.
template <class KeyFn>
std::vector<int> ranked_highest_first(std::vector<int> codes, KeyFn key_of) {
    using Key = decltype(key_of(0));
    // Each key is computed once up front; the comparison then looks only at stored keys and never
    // rescores a code.
    std::vector<std::pair<Key, int>> keyed;
    keyed.reserve(codes.size());
    for (int code : codes) keyed.emplace_back(key_of(code), code);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) codes[i] = keyed[i].second;
    return codes;
}

std::vector<int> first_n(std::vector<int> codes, int count) {
    // A negative count has to become 0 before the cast below, or it would turn into a huge
    // unsigned size and nothing would be cut.
    if (count < 0) count = 0;
    if (codes.size() > static_cast<std::size_t>(count))
        codes.resize(static_cast<std::size_t>(count));
    return codes;
}

// The pool comes out ascending, so after a stable ranking the smaller of two equally ranked codes
// is added first.
std::vector<int> codes_outside(const std::vector<int>& plan, int code_min, int code_max) {
    std::vector<int> pool;
    for (int code = code_min; code <= code_max; ++code) {
        if (!contains_code(plan, code)) pool.push_back(code);
    }
    return pool;
}

// Keeps the plan whole and in its own order, then appends from the front of the pool. A plan
// already at or above the target comes back unchanged, and a pool that runs out leaves the result
// shorter than the target.
std::vector<int> plan_followed_by(const std::vector<int>& plan, const std::vector<int>& pool,
                                  int target) {
    std::vector<int> result = plan;
    const int wanted = target - static_cast<int>(plan.size());
    for (int i = 0; i < wanted && static_cast<std::size_t>(i) < pool.size(); ++i) {
        result.push_back(pool[static_cast<std::size_t>(i)]);
    }
    return result;
}

// Recency within a list: its length minus the index of the code's first occurrence, 0 when absent.
int recency_in(const std::vector<int>& recent, int code) {
    auto found = std::find(recent.begin(), recent.end(), code);
    if (found == recent.end()) return 0;
    // For the list 7, 3, 9 this gives 3 for code 7, 2 for code 3 and 1 for code 9.
    return static_cast<int>(recent.size()) - static_cast<int>(found - recent.begin());
}

std::vector<int> newest(const std::vector<int>& values, std::size_t count) {
    return {values.begin(), values.begin() + std::min(values.size(), count)};
}

// Distinct codes of the five newest draws, most frequent first. They are collected newest first,
// so on equal counts the more recently drawn code leads: 4, 7, 4, 2, 7 gives 4, 7, 2.
std::vector<int> hot_recent_of(const std::vector<int>& values) {
    const std::vector<int> recent5 = newest(values, 5);
    std::vector<int> distinct;
    for (int code : recent5) {
        if (!contains_code(distinct, code)) distinct.push_back(code);
    }
    return ranked_highest_first(
        distinct, [&](int code) { return std::count(recent5.begin(), recent5.end(), code); });
}

struct Halves {
    std::vector<int> warming;
    std::vector<int> cooling;
};

// Shift of a code = its count in the older part minus its count in the newer part.
Halves halves_of(const std::vector<int>& values, int requested_size, int code_min, int code_max) {
    // The split point comes from the requested size, capped by the values at hand. With 20
    // requested and 14 found, the first 10 are the newer part and the last 4 the older one.
    const std::size_t newer_len =
        std::min(values.size(), static_cast<std::size_t>(requested_size / 2));
    std::vector<std::pair<int, int>> shifts;
    for (int code = code_min; code <= code_max; ++code) {
        int shift = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Values before the split subtract one and the others add one, so a code drawn twice
            // in the newer part and once in the older part ends at -1.
            if (values[i] == code) shift += i < newer_len ? -1 : 1;
        }
        shifts.emplace_back(code, shift);
    }
    // Both orderings start from the same ascending list of codes, so equal shifts favour the
    // smaller code. With no values every shift is 0 and both results hold the lowest three codes.
    auto largest = shifts;
    std::stable_sort(largest.begin(), largest.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    auto smallest = shifts;
    std::stable_sort(smallest.begin(), smallest.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    Halves halves;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, shifts.size()); ++i) {
        halves.warming.push_back(largest[i].first);
        halves.cooling.push_back(smallest[i].first);
    }
    return halves;
}

// Omissions of 3 to 8 draws earn the most, 0 to 2 a little, and 9 or more cost half a point.
double keep_omission_score(int omission) {
    if (omission >= 3 && omission <= 8) return 2.0;
    if (omission <= 2) return 0.5;
    return -0.5;
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

// A JSON element read as a whole number the way the service's answers are read.
std::optional<long long> element_as_whole(const core::Json& element) {
    if (element.is_number_integer()) {
        if (element.is_number_unsigned()) {
            const auto value = element.get<unsigned long long>();
            // An unsigned value too big for the signed type is pinned to its maximum. That exceeds
            // every int bound, so _normalize_codes still drops it as out of range.
            if (value > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
                return std::numeric_limits<long long>::max();
            }
            return static_cast<long long>(value);
        }
        return element.get<long long>();
    }
    if (element.is_number_float()) {
        const double value = element.get<double>();
        // NaN and infinity have no whole-number value, and converting them to an integer would be
        // undefined behaviour.
        if (!std::isfinite(value)) return std::nullopt;
        // Anything this large is out of every code range; clamp before converting.
        const double limit = 1e15;
        // The fraction is dropped toward zero, so 7.9 is read as 7.
        return static_cast<long long>(std::trunc(std::clamp(value, -limit, limit)));
    }
    if (element.is_string()) return core::parse_whole_number(element.get<std::string>());
    // Booleans, nulls, arrays and objects end here and give no value.
    return std::nullopt;
}

}  // namespace

int _pick_history_window(std::optional<int> window, int min_window, int max_window) {
    // std::clamp requires min_window to be no greater than max_window.
    if (window) return std::clamp(*window, min_window, max_window);
    return static_cast<int>(core::random_between(min_window, max_window));
}

int _clamp_history_window(std::optional<int> window) {
    return _pick_history_window(window, core::AI_HISTORY_MIN, core::AI_HISTORY_MAX);
}

int _clamp_ai_plan_history_window(std::optional<int> window) {
    return _pick_history_window(window, core::AI_PLAN_HISTORY_MIN, core::AI_PLAN_HISTORY_MAX);
}

// Collects up to `window` values for a 1-based position, with values and issues growing in step so
// that equal indexes belong to the same draw.
PositionSeries _position_series(std::span<const core::DrawRecord> history, int position,
                                int window) {
    PositionSeries series;
    // Without this check, position 0 would become index -1 and wrap around in the unsigned
    // conversion.
    if (position < 1) return series;
    const auto index = static_cast<std::size_t>(position - 1);
    for (const auto& record : history) {
        if (static_cast<int>(series.values.size()) >= window) break;
        // A draw too short to contain the position is skipped and does not use up a place in the
        // window, so older draws can fill the gap.
        if (index >= record.numbers.size()) continue;
        series.values.push_back(record.numbers[index]);
        series.issues.push_back(record.issue);
    }
    return series;
}

// The index of the newest occurrence equals the number of draws since then. For values 5, 2, 9 the
// result is 0 for code 5 and 2 for code 9; a code not found gives 3, the length of the list.
int _omission(const std::vector<int>& values, int code) {
    auto found = std::find(values.begin(), values.end(), code);
    return static_cast<int>(found - values.begin());
}

// Counts the codes recommended in rows that won in their first period, ignoring codes outside the
// range. What is counted is the whole recommendation, not just the code that hit.
OrderedCounts _expert_first_period_hit_freq(std::span<const feeds::ExpertPlanRow> rows,
                                            int code_min, int code_max, int limit) {
    OrderedCounts counts;
    int total = 0;
    for (const auto& row : rows) {
        if (!row.is_win() || row.win_period() != 1) continue;
        for (int code : row.codes) {
            if (code < code_min || code > code_max) continue;
            auto found = std::find_if(counts.begin(), counts.end(),
                                      [code](const auto& entry) { return entry.first == code; });
            if (found == counts.end()) {
                counts.emplace_back(code, 1);
            } else {
                ++found->second;
            }
            ++total;
        }
        // Tested only after a complete row, so the total may overshoot. With a limit of 12 the
        // threshold is 36: rows of five codes reach 35 after seven rows and stop at 40 after the
        // eighth.
        if (total >= limit * 3) break;
    }
    return counts;
}

HistoryAnalysis _build_history_analysis(std::span<const core::DrawRecord> history, int position,
                                        std::span<const feeds::ExpertPlanRow> expert_rows,
                                        std::optional<int> window, int code_min, int code_max,
                                        std::optional<int> position_count,
                                        const std::vector<std::string>* position_names) {
    // Resolved once and kept, because an absent window is drawn at random and a second call could
    // give a different size for the later steps.
    const int size = _clamp_history_window(window);
    HistoryAnalysis analysis;
    analysis.code_min = code_min;
    analysis.code_max = code_max;
    PositionSeries series = _position_series(history, position, size);
    analysis.values = std::move(series.values);
    analysis.issues = std::move(series.issues);
    // Every drawn value is counted, including any outside code_min..code_max, whereas omissions
    // are filled in just for codes of the range.
    for (int value : analysis.values) ++analysis.freq[value];
    for (int code = code_min; code <= code_max; ++code) {
        analysis.omission[code] = _omission(analysis.values, code);
    }
    // From here the window means the number of values really found; the requested size stays only
    // when there are none.
    analysis.window = analysis.values.empty() ? size : static_cast<int>(analysis.values.size());
    analysis.hot_recent = hot_recent_of(analysis.values);
    // Takes the requested size rather than analysis.window, so the split does not move when fewer
    // draws are available.
    Halves halves = halves_of(analysis.values, size, code_min, code_max);
    analysis.warming = std::move(halves.warming);
    analysis.cooling = std::move(halves.cooling);
    // Has to follow the steps above, since it reads the finished values, frequencies, omissions
    // and window.
    analysis.patterns =
        build_pattern_analysis(history, position, analysis.values, analysis.freq, analysis.omission,
                               analysis.window, code_min, code_max, position_count, position_names);
    analysis.expert_hit_freq = _expert_first_period_hit_freq(expert_rows, code_min, code_max);
    return analysis;
}

double _code_keep_score(int code, const HistoryAnalysis& analysis) {
    const int freq = count_of(analysis.freq, code, 0);
    const int expert_hits = ordered_count_of(analysis.expert_hit_freq, code);
    const double hot = contains_code(analysis.hot_recent, code) ? 2.0 : 0.0;
    const double warm = contains_code(analysis.warming, code) ? 1.5 : 0.0;
    const double cool = contains_code(analysis.cooling, code) ? 1.0 : 0.0;
    const double omission = keep_omission_score(count_of(analysis.omission, code, analysis.window));
    const PatternAnalysis* patterns = analysis.patterns ? &*analysis.patterns : nullptr;
    // A code drawn 4 times, with 2 expert hits, in hot_recent and omitted for 3 draws scores 12 +
    // 5 + 2 + 2 = 21 before the pattern bonus. Being in cooling takes off 1.
    return 3.0 * freq + 2.5 * expert_hits + hot + warm + omission - cool +
           pattern_score_bonus(code, patterns);
}

// Codes to add are judged on the same scale as codes to keep, so a change to the keep weights
// moves both directions.
double _code_expand_score(int code, const HistoryAnalysis& analysis) {
    return _code_keep_score(code, analysis);
}

// The survivors come back in score order, not in plan order. A target at or above the plan's size
// keeps every code but still reorders them.
std::vector<int> _stat_reduce(const std::vector<int>& plan, int target,
                              const HistoryAnalysis& analysis) {
    return first_n(
        ranked_highest_first(plan, [&](int code) { return _code_keep_score(code, analysis); }),
        target);
}

// Plan codes are never dropped or reordered; scores only decide which outside codes follow them.
std::vector<int> _stat_expand(const std::vector<int>& plan, int target,
                              const HistoryAnalysis& analysis) {
    const auto pool =
        ranked_highest_first(codes_outside(plan, analysis.code_min, analysis.code_max),
                             [&](int code) { return _code_expand_score(code, analysis); });
    return plan_followed_by(plan, pool, target);
}

// Another way to cut, with no use of the weighted score. The tuple compares left to right: codes
// among the three newest draws first, then the shorter omission, then the higher frequency.
std::vector<int> _stat_reduce_alt(const std::vector<int>& plan, int target,
                                  const HistoryAnalysis& analysis) {
    const std::vector<int> recent3 = newest(analysis.values, 3);
    return first_n(ranked_highest_first(plan,
                                        [&](int code) {
                                            return std::make_tuple(
                                                contains_code(recent3, code) ? 1 : 0,
                                                -count_of(analysis.omission, code, analysis.window),
                                                count_of(analysis.freq, code, 0));
                                        }),
                   target);
}

// Ranks outside codes by how recently they fell within the three newest draws. Codes not among
// those tie at 0 and are separated by the longer omission, then by score.
std::vector<int> _stat_expand_alt(const std::vector<int>& plan, int target,
                                  const HistoryAnalysis& analysis) {
    const std::vector<int> recent = newest(analysis.values, 3);
    const auto pool = ranked_highest_first(
        codes_outside(plan, analysis.code_min, analysis.code_max), [&](int code) {
            return std::make_tuple(recency_in(recent, code),
                                   count_of(analysis.omission, code, analysis.window),
                                   _code_expand_score(code, analysis));
        });
    return plan_followed_by(plan, pool, target);
}

// Lets the AI choice reorder the statistical cut. The result holds the codes of the statistical
// cut on either path; agreement moves the shared ones to the front.
std::vector<int> _merge_reduce(const std::vector<int>& plan, const std::vector<int>& ai, int target,
                               const HistoryAnalysis& analysis) {
    std::vector<int> stat = _stat_reduce(plan, target, analysis);
    std::vector<int> agreed;
    std::vector<int> rest;
    for (int code : stat) (contains_code(ai, code) ? agreed : rest).push_back(code);
    // All but one of the target, and at least one, must be agreed. With target 3, a cut of 4, 7, 2
    // and an AI choice of 2, 4, 9, two codes agree and the result is 4, 2, 7.
    if (static_cast<int>(agreed.size()) < std::max(1, target - 1)) return stat;
    agreed.insert(agreed.end(), rest.begin(), rest.end());
    return first_n(std::move(agreed), target);
}

// Uses the AI's additions only if at least one of them is also a statistical addition; otherwise
// the statistical expansion stands alone.
std::vector<int> _merge_expand(const std::vector<int>& plan, const std::vector<int>& ai, int target,
                               const HistoryAnalysis& analysis) {
    std::vector<int> stat = _stat_expand(plan, target, analysis);
    std::vector<int> ai_added;
    for (int code : ai) {
        if (!contains_code(plan, code)) ai_added.push_back(code);
    }
    std::vector<int> stat_added;
    for (int code : stat) {
        if (!contains_code(plan, code)) stat_added.push_back(code);
    }
    const bool shares_one = std::any_of(ai_added.begin(), ai_added.end(),
                                        [&](int code) { return contains_code(stat_added, code); });
    if (!shares_one) return stat;
    std::vector<int> result = plan;
    const auto wanted = static_cast<std::size_t>(std::max(target, 0));
    // AI additions go in first and statistical ones fill what is left. Plan 1, 2 with target 4, AI
    // additions 5, 8 and statistical additions 8, 3 gives 1, 2, 5, 8.
    for (const auto* additions : {&ai_added, &stat_added}) {
        for (int code : *additions) {
            if (result.size() >= wanted) break;
            // A code present in both lists of additions must be taken once.
            if (!contains_code(result, code)) result.push_back(code);
        }
    }
    return first_n(std::move(result), target);
}

// Accepts a choice of exactly `target` codes drawn from the plan, and keeps its order. Expects a
// list without repeats, such as _normalize_codes returns.
std::optional<std::vector<int>> _validate_reduce(const std::vector<int>& plan, int target,
                                                 const std::vector<int>& picked) {
    if (static_cast<int>(picked.size()) != target) return std::nullopt;
    for (int code : picked) {
        if (!contains_code(plan, code)) return std::nullopt;
    }
    return picked;
}

// Accepts a choice only if it has exactly `target` codes, contains the whole plan, stays in range
// and repeats nothing. The order of the choice is kept.
std::optional<std::vector<int>> _validate_expand(const std::vector<int>& plan, int target,
                                                 const std::vector<int>& picked, int code_min,
                                                 int code_max) {
    if (static_cast<int>(picked.size()) != target) return std::nullopt;
    for (int code : plan) {
        if (!contains_code(picked, code)) return std::nullopt;
    }
    for (int code : picked) {
        if (code < code_min || code > code_max) return std::nullopt;
    }
    const std::set<int> distinct(picked.begin(), picked.end());
    if (distinct.size() != picked.size()) return std::nullopt;
    return picked;
}

std::vector<int> _normalize_codes(const core::Json& raw, int code_min, int code_max) {
    std::vector<int> codes;
    if (!raw.is_array()) return codes;
    for (const auto& element : raw) {
        const auto value = element_as_whole(element);
        // The bounds are checked on the wide integer, so the narrowing to int below cannot change
        // the value.
        if (!value || *value < code_min || *value > code_max) continue;
        const int code = static_cast<int>(*value);
        if (!contains_code(codes, code)) codes.push_back(code);
    }
    return codes;
}

std::string _format_history_text(const HistoryAnalysis& analysis,
                                 const std::string& position_name) {
    // The rest of the text assumes at least one draw, so an empty series is answered with this one
    // sentence, without expert or pattern lines.
    if (analysis.values.empty()) return "无近期开奖数据";
    std::vector<std::string> lines;
    lines.push_back("分析窗口: 近" + std::to_string(analysis.window) + "期 " + position_name);

    std::vector<std::string> draws;
    for (std::size_t i = 0; i < analysis.values.size(); ++i) {
        draws.push_back(analysis.issues[i] + ":" + std::to_string(analysis.values[i]));
    }
    lines.push_back("期号→号码(新→旧): " + joined(draws, ", "));

    // Ranking starts from the ascending range, so codes with equal counts appear in numeric order
    // and undrawn codes are listed with 0.
    const auto by_count =
        ranked_highest_first(code_range(analysis.code_min, analysis.code_max),
                             [&](int code) { return count_of(analysis.freq, code, 0); });
    std::vector<std::string> counts;
    for (int code : by_count) {
        counts.push_back(std::to_string(code) + "号×" +
                         std::to_string(count_of(analysis.freq, code, 0)));
    }
    lines.push_back("频次: " + joined(counts, ", "));

    std::vector<std::string> omissions;
    for (int code = analysis.code_min; code <= analysis.code_max; ++code) {
        omissions.push_back(
            std::to_string(code) +
            "号:" + std::to_string(count_of(analysis.omission, code, analysis.window)) + "期");
    }
    lines.push_back("遗漏(距上次): " + joined(omissions, ", "));

    lines.push_back("近5期热号: " + (analysis.hot_recent.empty()
                                         ? std::string("无")
                                         : format_code_list(analysis.hot_recent)));
    lines.push_back("后半段升温: " + format_code_list(analysis.warming));
    lines.push_back("后半段降温: " + format_code_list(analysis.cooling));

    if (!analysis.expert_hit_freq.empty()) {
        // Sorted on a copy, because the analysis is read-only here and keeps its first-counted
        // order.
        auto hits = analysis.expert_hit_freq;
        std::stable_sort(hits.begin(), hits.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        std::vector<std::string> parts;
        for (const auto& [code, count] : hits) {
            parts.push_back(std::to_string(code) + "号×" + std::to_string(count));
        }
        lines.push_back("专家近行第1期命中计划内码频次: " + joined(parts, ", "));
    }

    std::string pattern_text =
        format_pattern_text(analysis.patterns ? &*analysis.patterns : nullptr);
    // Without patterns the text is empty, and adding it would leave a blank last line.
    if (!pattern_text.empty()) lines.push_back(std::move(pattern_text));
    return joined(lines, "\n");
}

std::string _summarize_expert_rows(std::span<const feeds::ExpertPlanRow> rows, int limit) {
    if (rows.empty()) return "无专家历史行";
    std::vector<std::string> lines;
    // A negative limit is raised to 0 before the cast, which would otherwise turn it into a huge
    // count and show every row.
    const std::size_t shown = std::min(rows.size(), static_cast<std::size_t>(std::max(limit, 0)));
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& row = rows[i];
        // Stays in place for a row that is neither a win nor an error; a win is tested first and
        // takes precedence.
        std::string state = "进行中";
        if (row.is_win()) {
            state = "第" + std::to_string(row.win_period()) + "期中";
        } else if (row.is_error()) {
            state = "3期全错";
        }
        lines.push_back(row.start_issue + "-" + row.end_issue + " " + state + " 预测[" +
                        row.recommend_code + "]");
    }
    return joined(lines, "\n");
}

}  // namespace zelmoro::ai
