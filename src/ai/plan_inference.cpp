/*
 * Picks a set of codes for one draw position, by asking a chat service or by ranking codes on
 * statistics. infer_ai_plan_codes analyses the draws, resolves a profile from the losing streak
 * and issue number, and ranks codes with that profile's score to get a fallback list. The fallback
 * is the hint in the prompt and also the result when there is no key, no answer or an invalid
 * answer. An accepted answer passes through the same repeat check as the fallback, so both differ
 * from the last group where the code range leaves room. The functions share no mutable state; the
 * profile string ties scoring, wording and temperature together.
 */
#include "ai/plan_inference.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "ai/chat_client.hpp"
#include "ai/code_lists.hpp"
#include "core/catalogue.hpp"
#include "core/text.hpp"

namespace zelmoro::ai {

namespace {

const std::string RETRY = "retry";
const std::string SHIFT = "shift";

struct ScoreInputs {
    int freq;
    int omission;
    bool warming;
    bool cooling;
};

// A code missing from the frequency map counts as 0 hits, while one missing from the omission map
// gets the whole window, as if unseen throughout. With a window of 30 that omission of 30 lies
// beyond the favoured bands of the scores below.
ScoreInputs inputs_of(int code, const HistoryAnalysis& analysis) {
    auto freq = analysis.freq.find(code);
    auto omission = analysis.omission.find(code);
    return {freq == analysis.freq.end() ? 0 : freq->second,
            omission == analysis.omission.end() ? analysis.window : omission->second,
            contains_code(analysis.warming, code), contains_code(analysis.cooling, code)};
}

// Length of the newest `count` values minus the index of the code's first occurrence there.
int recency_in_newest(const std::vector<int>& values, std::size_t count, int code) {
    // The cap keeps the end iterator inside a short history. Values run newest first, so with
    // 7,3,7,1,5 and count 5, code 7 gives 5, code 3 gives 4, code 5 gives 1 and an absent code
    // gives 0. With only two values the newest gives 2, not 5.
    const auto end = values.begin() + static_cast<std::ptrdiff_t>(std::min(values.size(), count));
    auto found = std::find(values.begin(), end, code);
    if (found == end) return 0;
    return static_cast<int>(end - values.begin()) - static_cast<int>(found - values.begin());
}

// Codes ranked by score, highest first; equal scores keep the given order.
std::vector<int> ranked_by_score(std::vector<int> codes, const HistoryAnalysis& analysis,
                                 InferScore score, bool highest_first) {
    // Scores are computed once per code before sorting, and the comparison looks at the score
    // alone so that the stable sort can keep ties in input order. With highest_first false the
    // lowest score comes first, which is how _avoid_repeat_codes finds the codes to drop.
    std::vector<std::pair<double, int>> scored;
    scored.reserve(codes.size());
    for (int code : codes) scored.emplace_back(score(code, analysis), code);
    std::stable_sort(scored.begin(), scored.end(), [highest_first](const auto& a, const auto& b) {
        return highest_first ? a.first > b.first : a.first < b.first;
    });
    for (std::size_t i = 0; i < scored.size(); ++i) codes[i] = scored[i].second;
    return codes;
}

std::vector<int> sorted_copy(std::vector<int> codes) {
    std::sort(codes.begin(), codes.end());
    return codes;
}

}  // namespace

// Shared last step of the profile scores below; an analysis without patterns is passed on as
// nullptr.
double _with_pattern(int code, const HistoryAnalysis& analysis, double base) {
    return base + pattern_score_bonus(code, analysis.patterns ? &*analysis.patterns : nullptr);
}

// Default score, reached by "freq" and by any unrecognised profile name.
double _code_infer_score(int code, const HistoryAnalysis& analysis) {
    return _code_keep_score(code, analysis);
}

// Recency dominates: the newest of five values alone adds 15. A code second newest of five, with
// omission 1, 3 hits and warming, scores 12 + 0.5 + 1.5 + 4.5 = 18.5 before the pattern bonus.
double _code_infer_score_recent(int code, const HistoryAnalysis& analysis) {
    const ScoreInputs in = inputs_of(code, analysis);
    double omission_score = -0.5;
    if (in.omission >= 2 && in.omission <= 6) {
        omission_score = 2.0;
    } else if (in.omission <= 1) {
        omission_score = 0.5;
    }
    const double base = 3.0 * recency_in_newest(analysis.values, 5, code) + omission_score +
                        (in.warming ? 1.5 : 0.0) + 1.5 * in.freq;
    return _with_pattern(code, analysis, base);
}

double _code_infer_score_omit(int code, const HistoryAnalysis& analysis) {
    const ScoreInputs in = inputs_of(code, analysis);
    double omission_score = -0.8;
    if (in.omission >= 3 && in.omission <= 10) {
        // The bonus peaks at omission 6 with 5.0 and falls by 0.35 per period to either side: 3.95
        // at 3 and 3.6 at 10. At 11 it drops straight to -0.8.
        omission_score = 5.0 - 0.35 * std::abs(in.omission - 6);
    } else if (in.omission <= 2) {
        omission_score = 1.0;
    }
    const double base =
        omission_score + (in.warming ? 1.5 : 0.0) + 1.2 * in.freq - (in.cooling ? 1.2 : 0.0);
    return _with_pattern(code, analysis, base);
}

// Here recency is a flat 3.0 for any place among the newest three values, so frequency at 2.0 per
// hit separates codes more than exact order does. An omission outside 2 to 8 adds nothing but is
// not penalised.
double _code_infer_score_shift(int code, const HistoryAnalysis& analysis) {
    const ScoreInputs in = inputs_of(code, analysis);
    const double omission_score = in.omission >= 2 && in.omission <= 8 ? 2.5 : 0.0;
    const double base = (recency_in_newest(analysis.values, 3, code) > 0 ? 3.0 : 0.0) +
                        omission_score + 2.0 * in.freq + (in.warming ? 1.5 : 0.0);
    return _with_pattern(code, analysis, base);
}

// The one score here that subtracts for frequency: 5 hits cost 4.0, which pushes habitual
// favourites down after a losing run. Being the newest value adds 4.0 * 3 = 12, so recent draws
// outweigh that cost.
double _code_infer_score_alt(int code, const HistoryAnalysis& analysis) {
    const ScoreInputs in = inputs_of(code, analysis);
    double omission_score = -0.5;
    if (in.omission >= 3 && in.omission <= 9) {
        omission_score = 2.5;
    } else if (in.omission <= 2) {
        omission_score = 1.0;
    }
    const double base =
        4.0 * recency_in_newest(analysis.values, 3, code) + omission_score - 0.8 * in.freq;
    return _with_pattern(code, analysis, base);
}

// The names tested here must match those returned by _resolve_infer_profile; an unmatched name
// silently gets the default score.
InferScore _infer_score_for_profile(const std::string& profile) {
    if (profile == RETRY) return &_code_infer_score_alt;
    if (profile == SHIFT) return &_code_infer_score_shift;
    if (profile == "recent") return &_code_infer_score_recent;
    if (profile == "omit") return &_code_infer_score_omit;
    return &_code_infer_score;
}

std::string _infer_profile_label(const std::string& profile) {
    if (profile == RETRY) return "换思路";
    if (profile == SHIFT) return "调整";
    if (profile == "recent") return "近开";
    if (profile == "omit") return "遗漏";
    return "综合";
}

// Unlike the label and score lookups, this one has its own entry for "freq", so an unknown name
// gets a different text from "freq".
std::string _infer_profile_focus(const std::string& profile) {
    if (profile == RETRY) return "连错后换思路：近3期实开、遗漏回补、走势反转";
    if (profile == SHIFT) return "上期未中，适度调整权重，避免重复上组";
    if (profile == "freq") return "综合频次、升温与适度遗漏";
    if (profile == "recent") return "偏重近5期实开与短期走势";
    if (profile == "omit") return "偏重遗漏回补与后半段升温";
    return "综合走势分析";
}

// Passed to the chat request: the retry profile gets the highest value, for more varied answers
// after repeated misses.
double _infer_profile_temperature(const std::string& profile) {
    if (profile == RETRY) return 0.55;
    if (profile == SHIFT) return 0.38;
    return 0.32;
}

long long _issue_seed(const std::string& issue) {
    std::string digits;
    for (char c : issue) {
        if (c >= '0' && c <= '9') digits += c;
    }
    if (digits.empty()) return 0;
    // Keeping the last six digits bounds the number, so std::stoll cannot overflow on a long
    // issue. "A-1234567" gives 234567; an issue with no digits gives 0 above, since std::stoll
    // would throw on an empty string.
    if (digits.size() > 6) digits.erase(0, digits.size() - 6);
    return std::stoll(digits);
}

std::string _resolve_infer_profile(int fail_streak, const std::string& strategy_mode,
                                   const std::string& issue, int retry_loss_threshold) {
    // Retry is tested before shift, so it wins if both conditions hold. Only when neither does is
    // the issue number used.
    if (_should_retry_ai(fail_streak, strategy_mode, retry_loss_threshold)) return RETRY;
    if (_should_shift_ai(fail_streak, strategy_mode, retry_loss_threshold)) return SHIFT;
    static const std::string rotation[] = {"freq", "recent", "omit"};
    // The seed is not negative, so the index stays within 0 to 2. Seed 234567 gives "freq", 234568
    // "recent" and 234569 "omit"; the same issue gives the same profile again.
    return rotation[_issue_seed(issue) % 3];
}

std::vector<int> _stat_pick_codes(int target, const HistoryAnalysis& analysis,
                                  const std::string& profile) {
    std::vector<int> ranked = ranked_by_score(code_range(analysis.code_min, analysis.code_max),
                                              analysis, _infer_score_for_profile(profile), true);
    // A negative target is treated as 0 and yields an empty list, while a target beyond the range
    // returns the whole range. The result stays in score order, best first, not in code order.
    if (ranked.size() > static_cast<std::size_t>(std::max(target, 0))) {
        ranked.resize(static_cast<std::size_t>(std::max(target, 0)));
    }
    return ranked;
}

std::vector<int> _avoid_repeat_codes(std::vector<int> codes,
                                     const std::optional<std::vector<int>>& last_codes,
                                     const HistoryAnalysis& analysis, int target,
                                     const std::string& profile) {
    if (!last_codes) return codes;
    // Compared as sets, so a group that differs only in order still counts as a repeat.
    if (std::set<int>(codes.begin(), codes.end()) !=
        std::set<int>(last_codes->begin(), last_codes->end())) {
        return codes;
    }
    const InferScore score = _infer_score_for_profile(profile);
    std::vector<int> outside;
    for (int code = analysis.code_min; code <= analysis.code_max; ++code) {
        if (!contains_code(codes, code)) outside.push_back(code);
    }
    const std::vector<int> pool = ranked_by_score(outside, analysis, score, true);
    const std::vector<int> drop = ranked_by_score(codes, analysis, score, false);
    // Swaps half the target, but at least 2. On codes 1-10, target 6 gives min(3, 4, 6) = 3 swaps.
    // Target 9 leaves one outside code, so the minimum raises 1 to 2 and the loop bound brings it
    // back to 1. With target 10 nothing is outside and the set stays the same.
    const auto swaps = static_cast<std::size_t>(std::max<long long>(
        2, std::min<long long>({target / 2, std::ssize(pool), std::ssize(codes)})));
    for (std::size_t i = 0; i < swaps && i < pool.size() && i < drop.size(); ++i) {
        // The find always hits: `drop` is a reordering of the original codes, and the codes pushed
        // in come from outside them. Erasing at end() would be undefined behaviour, so keep both
        // lists built before the loop.
        codes.erase(std::find(codes.begin(), codes.end(), drop[i]));
        codes.push_back(pool[i]);
    }
    return sorted_copy(std::move(codes));
}

// All or nothing: a list of the wrong length, with a code out of range or with a duplicate is
// rejected whole, not trimmed or repaired. A valid list comes back in its given order.
std::optional<std::vector<int>> _validate_ai_plan_codes(const std::vector<int>& picked, int target,
                                                        int code_min, int code_max) {
    if (static_cast<int>(picked.size()) != target) return std::nullopt;
    for (int code : picked) {
        if (code < code_min || code > code_max) return std::nullopt;
    }
    if (std::set<int>(picked.begin(), picked.end()).size() != picked.size()) return std::nullopt;
    return picked;
}

Prompts _build_ai_plan_prompt(const AiPlanPromptArgs& args) {
    const std::string range =
        "(" + std::to_string(args.code_min) + "-" + std::to_string(args.code_max) + ")";
    const std::string count = std::to_string(args.target_count);
    // The "codes" key asked for here is the one infer_ai_plan_codes looks up in the answer, so the
    // two must change together.
    const std::string answer_rule =
        "必须严格返回 JSON：codes(整数数组、不重复、升序、长度=" + count +
        ")、reason(30字内中文)。";
    const std::string focus = _infer_profile_focus(args.profile);
    Prompts prompts;
    if (args.profile == RETRY) {
        prompts.system = "你是彩票定码分析师。每个位置每期开出1个号码" + range + "。前" +
                         std::to_string(args.fail_streak) +
                         "期推理连续失误，本期必须换思路：少看常规热号/频次，多看近3期实开、"
                         "遗漏回补与走势反转，给出与上组明显不同的号码组合。" +
                         _AI_PATTERN_GUIDE + answer_rule;
    } else if (args.profile == SHIFT) {
        prompts.system = "你是彩票定码分析师。每个位置每期开出1个号码" + range +
                         "。上期未中，请适度调整推理角度：加强近5期实开与遗漏回补，" +
                         _AI_PATTERN_GUIDE + "至少更换2个号码，勿与上一组完全相同。" + answer_rule;
    } else {
        prompts.system = "你是彩票定码分析师。每个位置每期开出1个号码" + range + "。请根据近" +
                         std::to_string(core::AI_PLAN_HISTORY_MIN) + "-" +
                         std::to_string(core::AI_PLAN_HISTORY_MAX) +
                         "期开奖走势、遗漏、热冷变化，独立推理最可能开出的" + count +
                         "个号码，不依赖任何外部计划。" + _AI_PATTERN_GUIDE + "本期分析侧重：" +
                         focus + "。" + answer_rule;
    }

    // A reference into the result, so the appends below fill prompts.user directly. This part is
    // shared by all profiles; only the system text branches.
    std::string& user = prompts.user;
    user = "位置: " + args.position_name;
    user += "\n目标: 推理" + count + "码";
    user += "\n分析侧重: " + focus;
    user += "\n统计建议: " + format_code_list(args.stat_hint);
    user += "\n" + args.history_text;
    if (!args.next_issue.empty()) user += "\n待投期号: " + args.next_issue;
    if (args.last_plan_codes && !args.last_plan_codes->empty()) {
        user += "\n上一组推理号码: " + format_code_list(sorted_copy(*args.last_plan_codes)) +
                "。请避免与其完全相同，至少更换2个号码。";
    }
    // Needs both the profile and the streak, so a caller passing the retry profile with a shorter
    // streak gets no warning line.
    if (args.profile == RETRY && args.fail_streak >= args.retry_loss_threshold) {
        user += "\n注意：已连续失误" + std::to_string(args.fail_streak) + "期，必须换思路。";
    }
    user += "\n请从" + std::to_string(args.code_min) + "-" + std::to_string(args.code_max) +
            "中选出" + count + "个最可能开出的号码。";
    user += "\n返回: {\"codes\":[...], \"reason\":\"...\"}";
    return prompts;
}

CodeChoice infer_ai_plan_codes(const InferAiPlanArgs& args) {
    const int range_size = args.code_max - args.code_min + 1;
    // The inner max keeps the upper bound at 1 or more, because std::clamp is undefined when its
    // bounds cross. For codes 1-10 a request for 12 becomes 10 and a request for 0 becomes 1.
    const int target = std::clamp(args.target_count, 1, std::max(range_size, 1));
    const std::string position_name = _position_name(args.position, args.position_names);
    const HistoryAnalysis analysis = _decision_analysis(
        args.draw_history, args.position, {}, _clamp_ai_plan_history_window(args.history_window),
        args.code_min, args.code_max, args.position_names);
    const std::string window = std::to_string(analysis.window);

    const std::string profile = _resolve_infer_profile(args.fail_streak, args.strategy_mode,
                                                       args.next_issue, args.retry_loss_threshold);
    const std::string label = _infer_profile_label(profile);
    // Built before the key is checked because every path below uses it, either as the result or as
    // the prompt's hint.
    const std::vector<int> fallback =
        _avoid_repeat_codes(_stat_pick_codes(target, analysis, profile), args.last_plan_codes,
                            analysis, target, profile);
    // Depends on the streak alone, not on strategy_mode, and affects only the message.
    const bool losing_run = args.fail_streak >= args.retry_loss_threshold;
    const std::string suffix = losing_run ? "·连错" + std::to_string(args.fail_streak) + "期" : "";

    if (core::trim(args.api_key).empty()) {
        return {fallback, "未配置DeepSeek Key，按近" + window + "期" + label + "统计" + suffix +
                              "推理" + std::to_string(target) + "码"};
    }

    const Prompts prompts = _build_ai_plan_prompt({
        .profile = profile,
        .target_count = target,
        .position_name = position_name,
        .history_text = _format_history_text(analysis, position_name),
        .stat_hint = fallback,
        .code_min = args.code_min,
        .code_max = args.code_max,
        .fail_streak = args.fail_streak,
        .last_plan_codes = args.last_plan_codes,
        .next_issue = args.next_issue,
        .retry_loss_threshold = args.retry_loss_threshold,
    });
    // Comes after the key check, so a run without a key is not counted, while a request that then
    // fails is. The test matters because calling an empty std::function throws.
    if (args.on_chat_request) args.on_chat_request();
    const auto answer = chat_json(args.api_key, prompts.system, prompts.user, args.timeout,
                                  DEFAULT_MODEL, _infer_profile_temperature(profile));
    if (!answer)
        return {fallback, "AI" + label + "推理失败，按近" + window + "期统计回退" + suffix};

    const auto codes_member = answer->find("codes");
    // A missing "codes" member becomes an empty list. As the target is at least 1, validation then
    // rejects it and the fallback is returned.
    const std::vector<int> normalized =
        codes_member == answer->end()
            ? std::vector<int>{}
            : _normalize_codes(*codes_member, args.code_min, args.code_max);
    const auto picked = _validate_ai_plan_codes(normalized, target, args.code_min, args.code_max);
    if (!picked)
        return {fallback, "AI" + label + "结果无效，按近" + window + "期统计回退" + suffix};

    // The service may repeat the last group despite the prompt, so a valid answer goes through the
    // swap as well, using the profile's own score.
    std::vector<int> final_codes =
        _avoid_repeat_codes(*picked, args.last_plan_codes, analysis, target, profile);
    std::string message = "AI" + label + "推理" + std::to_string(target) + "码(近" + window + "期)";
    if (losing_run) {
        message += "·连错" + std::to_string(args.fail_streak) + "期换思路";
    } else if (_should_shift_ai(args.fail_streak, args.strategy_mode, args.retry_loss_threshold)) {
        message += "·调整思路";
    }
    const std::string reason = chat_answer_reason(*answer);
    if (!reason.empty()) message += "：" + reason;
    return {std::move(final_codes), std::move(message)};
}

}  // namespace zelmoro::ai
