#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ai/history_stats.hpp"
#include "core/models.hpp"
#include "feeds/expert_feed.hpp"

// Bringing a plan to the number of codes the user bets: the chat service's choice merged with
// the statistics, or the statistics alone.
namespace zelmoro::ai {

inline constexpr int DEFAULT_AI_RETRY_LOSS_THRESHOLD = 2;

extern const std::string _AI_PATTERN_GUIDE;

struct CodeChoice {
    std::vector<int> codes{};
    std::string message{};
};

struct Prompts {
    std::string system{};
    std::string user{};
};

struct AdjustBetCodesArgs {
    std::vector<int> plan_codes{};
    int target_count = 0;
    int position = 1;
    std::span<const core::DrawRecord> draw_history{};
    std::span<const feeds::ExpertPlanRow> expert_rows{};
    std::string api_key{};
    double timeout = 30.0;
    std::optional<int> history_window{};
    int code_min = 1;
    int code_max = 10;
    // Absent means the racing names.
    const std::vector<std::string>* position_names = nullptr;
    int fail_streak = 0;
    std::string strategy_mode = "normal";
    int retry_loss_threshold = DEFAULT_AI_RETRY_LOSS_THRESHOLD;
    // Told just before each request to the chat service (a replay counts them).
    std::function<void()> on_chat_request{};
};

struct AdjustPromptArgs {
    std::string action{};
    std::vector<int> plan_codes{};
    int target_count = 0;
    std::string position_name{};
    std::string history_text{};
    std::string expert_text{};
    std::vector<int> stat_hint{};
    int code_min = 1;
    int code_max = 10;
    std::string strategy_mode = "normal";
    int fail_streak = 0;
    int retry_loss_threshold = DEFAULT_AI_RETRY_LOSS_THRESHOLD;
};

CodeChoice adjust_bet_codes(const AdjustBetCodesArgs& args);

// "reduce", "expand" or "same".
std::string infer_adjust_action(int plan_count, int target_count);
bool is_ai_inference_failure(const std::string& action, const std::vector<int>& plan_codes,
                             const std::vector<int>& bet_codes, int win_num, bool won);

bool _should_retry_ai(int fail_streak, const std::string& strategy_mode,
                      int retry_loss_threshold = DEFAULT_AI_RETRY_LOSS_THRESHOLD);
bool _should_shift_ai(int fail_streak, const std::string& strategy_mode,
                      int retry_loss_threshold = DEFAULT_AI_RETRY_LOSS_THRESHOLD);
Prompts _build_prompt(const AdjustPromptArgs& args);

// The analysis behind every AI decision: the position count read from the newest draw, absent
// names standing for the racing names.
HistoryAnalysis _decision_analysis(std::span<const core::DrawRecord> history, int position,
                                   std::span<const feeds::ExpertPlanRow> expert_rows,
                                   std::optional<int> window, int code_min, int code_max,
                                   const std::vector<std::string>* position_names);

// `position_names` (or the racing names) at position - 1, else "第{position}名".
std::string _position_name(int position, const std::vector<std::string>* position_names);

}  // namespace zelmoro::ai
