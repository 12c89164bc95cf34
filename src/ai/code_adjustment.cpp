/*
 * Resizes an expert's list of codes to a target count, by cutting codes or adding some from
 * outside it. adjust_bet_codes cleans the plan, derives a statistical choice from the draw
 * history, then asks the chat model with that choice as a hint. The model's codes are used only
 * after validation and merging; without a key, or after a failed call or invalid answer, the
 * statistical choice is returned with a message saying so. A losing streak or the "retry" mode
 * switches both the statistics and the prompt to alternative forms.
 */
#include "ai/code_adjustment.hpp"

#include <algorithm>

#include "ai/chat_client.hpp"
#include "ai/code_lists.hpp"
#include "ai/history_stats.hpp"
#include "core/catalogue.hpp"
#include "core/text.hpp"

namespace zelmoro::ai {

// Appended to both system prompts, so retry and normal mode give the model the same pattern rules.
const std::string _AI_PATTERN_GUIDE =
    "须结合单双规律(连出/反转)、大小规律(阈值分割)、冷热号(热号延续/冷号回补)、"
    "龙虎规律(对称位比较龙侧偏大/虎侧偏小)综合判断。";

namespace {

const std::string REDUCE = "reduce";
const std::string EXPAND = "expand";

// Keeps the order of first appearance: with a range of 1 to 10, {3, 12, 3, 7} becomes {3, 7}. The
// size of this cleaned list, not of the raw one, decides whether codes are cut or added.
std::vector<int> plan_in_range(const std::vector<int>& codes, int code_min, int code_max) {
    std::vector<int> plan;
    for (int code : codes) {
        if (code >= code_min && code <= code_max && !contains_code(plan, code))
            plan.push_back(code);
    }
    return plan;
}

}  // namespace

// The mode alone is enough, whatever the streak. A threshold of 0 makes this true for a streak of
// 0 as well.
bool _should_retry_ai(int fail_streak, const std::string& strategy_mode, int retry_loss_threshold) {
    return strategy_mode == "retry" || fail_streak >= retry_loss_threshold;
}

// Covers the streaks just below a retry, from half the threshold (rounded down, at least 1)
// upwards. With a threshold of 4, streaks 2 and 3 shift and 4 retries; with a threshold of 1, no
// streak shifts.
bool _should_shift_ai(int fail_streak, const std::string& strategy_mode, int retry_loss_threshold) {
    if (_should_retry_ai(fail_streak, strategy_mode, retry_loss_threshold)) return false;
    return fail_streak >= std::max(1, retry_loss_threshold / 2);
}

// The first two results are the words is_ai_inference_failure compares with; "same" matches
// neither, so an unchanged plan is never counted as a failure there.
std::string infer_adjust_action(int plan_count, int target_count) {
    if (target_count < plan_count) return REDUCE;
    if (target_count > plan_count) return EXPAND;
    return "same";
}

// Tells whether a lost round is down to the adjustment. Cutting failed if it removed the winning
// code from the plan; adding failed if the winner was outside the plan and not among the codes
// bet. With plan {1,2,3} cut to {1,2}, a draw of 3 is a failure, but a draw of 9 is not, since the
// plan missed it too.
bool is_ai_inference_failure(const std::string& action, const std::vector<int>& plan_codes,
                             const std::vector<int>& bet_codes, int win_num, bool won) {
    if (won) return false;
    const bool in_plan = contains_code(plan_codes, win_num);
    const bool in_bet = contains_code(bet_codes, win_num);
    if (action == REDUCE) return in_plan && !in_bet;
    if (action == EXPAND) return !in_plan && !in_bet;
    return false;
}

// Positions count from 1, and a null list selects core::POSITION_NAMES. A position outside the
// list gets a generated name, such as "第11名" for 11 in a list of ten.
std::string _position_name(int position, const std::vector<std::string>* position_names) {
    const auto& names = position_names != nullptr ? *position_names : core::POSITION_NAMES;
    if (position >= 1 && static_cast<std::size_t>(position) <= names.size()) {
        return names[static_cast<std::size_t>(position - 1)];
    }
    return "第" + std::to_string(position) + "名";
}

HistoryAnalysis _decision_analysis(std::span<const core::DrawRecord> history, int position,
                                   std::span<const feeds::ExpertPlanRow> expert_rows,
                                   std::optional<int> window, int code_min, int code_max,
                                   const std::vector<std::string>* position_names) {
    // The number of positions is taken from the width of the first record and stays absent when
    // there is no history.
    std::optional<int> position_count;
    if (!history.empty()) position_count = static_cast<int>(history.front().numbers.size());
    return _build_history_analysis(
        history, position, expert_rows, window, code_min, code_max, position_count,
        position_names != nullptr ? position_names : &core::POSITION_NAMES);
}

// The action must agree with the counts, because the prompt states their difference: a plan of 10
// with target 7 asks to remove 3, and the wrong action would print a negative number. Any action
// other than REDUCE is worded as adding codes.
Prompts _build_prompt(const AdjustPromptArgs& args) {
    const bool retry =
        _should_retry_ai(args.fail_streak, args.strategy_mode, args.retry_loss_threshold);
    const std::string range =
        "(" + std::to_string(args.code_min) + "-" + std::to_string(args.code_max) + ")";
    Prompts prompts;
    if (retry) {
        prompts.system =
            "你是彩票定码分析师。每个位置每期开出1个号码" + range +
            "。前2期推理连续失误，本期必须换思路：少看常规热号/频次，多看近3期实开、"
            "遗漏回补与走势反转。杀码时保留近3期出现过的计划内号码，剔除长期未出的冷号；"
            "补码时优先补入近3期实开但不在计划内的号码。" +
            _AI_PATTERN_GUIDE +
            "必须严格返回 JSON：codes(整数数组、不重复、升序)、reason(30字内中文)。";
    } else {
        prompts.system = "你是彩票定码分析师。每个位置每期开出1个号码" + range +
                         "。请结合近25-35期走势、遗漏、热冷变化，以及专家计划历史命中规律做决策。" +
                         _AI_PATTERN_GUIDE +
                         "杀码时保留更可能开出的号码；补码时选择计划外且走势更强的号码。"
                         "必须严格返回 JSON：codes(整数数组、不重复、升序)、reason(30字内中文)。";
    }

    std::string failure_note;
    // The note quotes the streak, so it is left out when only the "retry" mode caused the switch
    // and the streak is below the threshold.
    if (retry && args.fail_streak >= args.retry_loss_threshold) {
        failure_note = "\n注意：近" + std::to_string(args.fail_streak) +
                       "期AI推理连续失误，本期请换思路，勿重复上一策略。";
    }

    const auto plan_size = static_cast<int>(args.plan_codes.size());
    std::string& user = prompts.user;
    user = "位置: " + args.position_name;
    user += "\n专家计划(" + std::to_string(plan_size) + "码): " + format_code_list(args.plan_codes);
    if (args.action == REDUCE) {
        user += "\n目标: " + std::to_string(args.target_count) + "码，需剔除" +
                std::to_string(plan_size - args.target_count) + "码";
        user += "\n统计建议保留: " + format_code_list(args.stat_hint);
    } else {
        user += "\n目标: " + std::to_string(args.target_count) + "码，需补" +
                std::to_string(args.target_count - plan_size) + "码";
        user += "\n统计建议补入: " + format_code_list(args.stat_hint);
    }
    user += "\n" + args.history_text;
    user += "\n专家历史行:";
    user += "\n" + args.expert_text;
    if (args.action == REDUCE) {
        user +=
            retry ? "\n换思路杀码：优先保留近3期实开过的计划内号码，剔除长期冷号；结合单双/大小/"
                    "龙虎反转。"
                  : "\n优先剔除：频次低、遗漏过长、与单双大小龙虎规律相悖、专家第1期命中弱的号码。";
        user += failure_note;
        user += "\n返回: {\"codes\":[...], \"removed\":[...], \"reason\":\"...\"}";
    } else {
        user +=
            retry ? "\n换思路补码：必须来自计划外；优先近3期实开号码，结合单双大小龙虎规律。"
                  : "\n补码必须来自计划外号码；优先近窗热号、单双大小龙虎规律一致且走势强的号码。";
        user += failure_note;
        // The model has to return the complete list in codes, not just the additions.
        user += "最终 codes 必须包含全部专家计划号码。";
        user += "\n返回: {\"codes\":[...], \"added\":[...], \"reason\":\"...\"}";
    }
    return prompts;
}

CodeChoice adjust_bet_codes(const AdjustBetCodesArgs& args) {
    const int range_size = args.code_max - args.code_min + 1;
    const std::vector<int> plan = plan_in_range(args.plan_codes, args.code_min, args.code_max);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires even for an inverted range. For codes 1 to 10, a target of 0 becomes 1 and 15
    // becomes 10.
    const int target = std::clamp(args.target_count, 1, std::max(range_size, 1));
    const auto plan_size = static_cast<int>(plan.size());
    // Both early exits come before the history is analysed or the model is asked.
    if (plan.empty()) return {{}, "专家号码为空"};
    if (target == plan_size) return {plan, "与计划同" + std::to_string(target) + "码"};

    const bool retry =
        _should_retry_ai(args.fail_streak, args.strategy_mode, args.retry_loss_threshold);
    const std::string position_name = _position_name(args.position, args.position_names);
    const HistoryAnalysis analysis =
        _decision_analysis(args.draw_history, args.position, args.expert_rows, args.history_window,
                           args.code_min, args.code_max, args.position_names);
    const std::string window = std::to_string(analysis.window);

    // The two sizes differ here, so there is always something to cut or add. The statistical
    // result is computed before the key is looked at because it serves both as the hint and as the
    // answer when the model gives none.
    const std::string action = target < plan_size ? REDUCE : EXPAND;
    std::vector<int> fallback;
    std::vector<int> stat_hint;
    std::string mode_word;
    if (action == REDUCE) {
        fallback =
            retry ? _stat_reduce_alt(plan, target, analysis) : _stat_reduce(plan, target, analysis);
        stat_hint = fallback;
        mode_word = retry ? "换思路杀码" : "杀码";
    } else {
        fallback =
            retry ? _stat_expand_alt(plan, target, analysis) : _stat_expand(plan, target, analysis);
        // Relies on the expanded list starting with the whole plan, followed by the additions: a
        // plan of 5 grown to 7 gives its last 2 codes as the hint. A list shorter than the plan
        // would make this iterator range invalid.
        stat_hint.assign(fallback.begin() + plan_size, fallback.end());
        mode_word = retry ? "换思路补码" : "补码";
    }

    // A blank key skips the prompt, the callback and the request.
    if (core::trim(args.api_key).empty()) {
        return {fallback, "未配置DeepSeek Key，按近" + window + "期统计" + mode_word};
    }

    const Prompts prompts = _build_prompt({
        .action = action,
        .plan_codes = plan,
        .target_count = target,
        .position_name = position_name,
        .history_text = _format_history_text(analysis, position_name),
        .expert_text = _summarize_expert_rows(args.expert_rows),
        .stat_hint = stat_hint,
        .code_min = args.code_min,
        .code_max = args.code_max,
        .strategy_mode = args.strategy_mode,
        .fail_streak = args.fail_streak,
        .retry_loss_threshold = args.retry_loss_threshold,
    });
    // Runs just before chat_json, so the early returns above do not trigger it. It also runs for a
    // key that chat_json then refuses.
    if (args.on_chat_request) args.on_chat_request();
    const auto answer = chat_json(args.api_key, prompts.system, prompts.user, args.timeout);
    if (!answer) return {fallback, "AI" + mode_word + "失败，按近" + window + "期统计回退"};

    // Only "codes" and "reason" are read from the answer; the "removed" or "added" list the prompt
    // asks for is not used. A missing "codes" becomes an empty list and is left to the validators.
    const auto codes_member = answer->find("codes");
    const std::vector<int> picked =
        codes_member == answer->end()
            ? std::vector<int>{}
            : _normalize_codes(*codes_member, args.code_min, args.code_max);
    // Stays empty unless the validator for the chosen action accepts the picks; only accepted
    // picks are merged with the plan and the statistics.
    std::optional<std::vector<int>> final_codes;
    if (action == REDUCE) {
        if (auto valid = _validate_reduce(plan, target, picked)) {
            final_codes = _merge_reduce(plan, *valid, target, analysis);
        }
    } else if (auto valid = _validate_expand(plan, target, picked, args.code_min, args.code_max)) {
        final_codes = _merge_expand(plan, *valid, target, analysis);
    }
    if (!final_codes)
        return {fallback, "AI" + mode_word + "结果无效，按近" + window + "期统计回退"};

    // A cut from 10 to 7 over a window of 30 reads "AI杀码 10→7码(近30期)". A streak of 3 that has
    // reached the threshold adds "·连错3期", and the model's reason comes last if it gave one.
    std::string message = "AI" + mode_word + " " + std::to_string(plan_size) + "→" +
                          std::to_string(target) + "码(近" + window + "期)";
    if (retry && args.fail_streak >= args.retry_loss_threshold) {
        message += "·连错" + std::to_string(args.fail_streak) + "期";
    }
    const std::string reason = chat_answer_reason(*answer);
    if (!reason.empty()) message += "：" + reason;
    return {std::move(*final_codes), std::move(message)};
}

}  // namespace zelmoro::ai
