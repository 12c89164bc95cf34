/*
 * Interface for inferring a plan of codes for one draw position. A caller fills InferAiPlanArgs
 * and calls infer_ai_plan_codes, which returns the codes together with a message telling how they
 * were obtained. Inside that call a profile name is resolved first, then it selects the score, the
 * focus text and the temperature, and AiPlanPromptArgs carries the results into the prompt. The
 * underscored functions expose those steps one by one.
 */
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ai/code_adjustment.hpp"
#include "ai/history_stats.hpp"

// The AI plan: codes for the coming periods named from the draws alone, by the chat service
// with a statistical hint, or by the statistics when the service is unavailable.
namespace zelmoro::ai {

// `draw_history` and `position_names` are borrowed, not copied, so the caller keeps both alive
// until infer_ai_plan_codes returns.
struct InferAiPlanArgs {
    int target_count = 0;
    int position = 1;
    std::span<const core::DrawRecord> draw_history{};
    std::string api_key{};
    double timeout = 30.0;
    std::optional<int> history_window{};
    int code_min = 1;
    int code_max = 10;
    // Absent means the racing names.
    const std::vector<std::string>* position_names = nullptr;
    int fail_streak = 0;
    std::string strategy_mode = "normal";
    // Absent skips the repeat check and leaves the last group out of the prompt.
    std::optional<std::vector<int>> last_plan_codes{};
    // May be empty: the prompt then omits the issue line, and the rotation falls to "freq" through
    // seed 0.
    std::string next_issue{};
    int retry_loss_threshold = DEFAULT_AI_RETRY_LOSS_THRESHOLD;
    // Told just before each request to the chat service (a replay counts them).
    std::function<void()> on_chat_request{};
};

// Filled with designated initializers in infer_ai_plan_codes, which must follow declaration order,
// so reordering these members breaks that call.
struct AiPlanPromptArgs {
    std::string profile{};
    int target_count = 0;
    std::string position_name{};
    std::string history_text{};
    std::vector<int> stat_hint{};
    int code_min = 1;
    int code_max = 10;
    int fail_streak = 0;
    std::optional<std::vector<int>> last_plan_codes{};
    std::string next_issue{};
    int retry_loss_threshold = DEFAULT_AI_RETRY_LOSS_THRESHOLD;
};

using InferScore = double (*)(int code, const HistoryAnalysis& analysis);

// A missing key, a failed request or an invalid answer still yields codes, ranked by statistics,
// with the cause in the message.
CodeChoice infer_ai_plan_codes(const InferAiPlanArgs& args);

double _with_pattern(int code, const HistoryAnalysis& analysis, double base);
double _code_infer_score(int code, const HistoryAnalysis& analysis);
double _code_infer_score_recent(int code, const HistoryAnalysis& analysis);
double _code_infer_score_omit(int code, const HistoryAnalysis& analysis);
double _code_infer_score_shift(int code, const HistoryAnalysis& analysis);
double _code_infer_score_alt(int code, const HistoryAnalysis& analysis);
InferScore _infer_score_for_profile(const std::string& profile);

// "换思路", "调整", "综合", "近开" or "遗漏".
std::string _infer_profile_label(const std::string& profile);
std::string _infer_profile_focus(const std::string& profile);
double _infer_profile_temperature(const std::string& profile);

long long _issue_seed(const std::string& issue);
std::string _resolve_infer_profile(int fail_streak, const std::string& strategy_mode,
                                   const std::string& issue,
                                   int retry_loss_threshold = DEFAULT_AI_RETRY_LOSS_THRESHOLD);

// The list is ordered by score, whereas _avoid_repeat_codes returns ascending codes once it has
// had to change a group.
std::vector<int> _stat_pick_codes(int target, const HistoryAnalysis& analysis,
                                  const std::string& profile = "freq");
std::vector<int> _avoid_repeat_codes(std::vector<int> codes,
                                     const std::optional<std::vector<int>>& last_codes,
                                     const HistoryAnalysis& analysis, int target,
                                     const std::string& profile);

Prompts _build_ai_plan_prompt(const AiPlanPromptArgs& args);
std::optional<std::vector<int>> _validate_ai_plan_codes(const std::vector<int>& picked, int target,
                                                        int code_min, int code_max);

}  // namespace zelmoro::ai
