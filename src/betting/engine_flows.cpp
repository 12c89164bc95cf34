// The two strategy flows of a tick: which period, which codes, and the request to place.
#include <algorithm>
#include <span>

#include "ai/code_adjustment.hpp"
#include "ai/plan_inference.hpp"
#include "betting/ai_plan_betting.hpp"
#include "betting/engine_tick.hpp"
#include "betting/expert_following.hpp"
#include "betting/hint_text.hpp"

namespace zelmoro::betting {

namespace {

// Applies to the chat calls of both flows: a request_timeout of 10 becomes 45, one of 60 stays 60.
// The result still passes through ctx.time_left, with the current time, before a call gets it.
constexpr double CHAT_TIMEOUT_FLOOR = 45.0;

// Positions count from 1, so position 1 reads names[0]. Zero, a negative number or one past the
// list gets the numbered label instead, such as 第11名 when there are ten names. The test for >= 1
// must come first, since a negative position would turn huge in the cast.
std::string position_name(const core::AppSettings& settings, int position) {
    const auto names = core::position_names_for(settings.lot_code);
    if (position >= 1 && static_cast<std::size_t>(position) <= names.size()) {
        return names[static_cast<std::size_t>(position) - 1];
    }
    return "第" + std::to_string(position) + "名";
}

double chat_timeout(const core::AppSettings& settings) {
    return std::max(settings.request_timeout, CHAT_TIMEOUT_FLOOR);
}

}  // namespace

// Needs ctx.draw to be set. Both remembered issues are compared because _place_bet may store the
// platform's own draw number as last_bet_issue, while last_bet_feed_issue keeps the number the
// feed gave. The books come last, as they cost a walk through the day's records, and they also
// catch a bet that the working state doesn't remember.
std::optional<std::string> AutoBetEngine::_bet_issue(const TickContext& ctx) const {
    const std::string& next = ctx.draw->next_issue;
    if (next.empty() || next == ctx.work.last_bet_issue || next == ctx.work.last_bet_feed_issue ||
        _in_books(ctx, next)) {
        return std::nullopt;
    }
    return next;
}

// Looks only in the current local day's file, and only at records of the run's mode and lottery,
// so a simulated bet never blocks a real one for the same issue.
bool AutoBetEngine::_in_books(const TickContext& ctx, const std::string& issue) const {
    const std::string mode(core::value_of(ctx.work.mode));
    return records_->read_records(
        core::local_day(clock_->now()), [&](std::span<const core::BetRecord> records) {
            // A plain loop: this walks the whole day at every tick.
            for (const auto& r : records) {
                // The platform's draw number may have replaced the record's issue; while the bet
                // is unconfirmed, feed_issue still holds the number the feed uses, so either match
                // counts.
                const bool on_issue =
                    core::same_issue(r.issue, issue) ||
                    (r.unconfirmed && core::same_issue(r.unconfirmed->feed_issue, issue));
                // A failed record doesn't hold the period: some refusals are retried within it,
                // and their record would otherwise block the retry.
                if (on_issue && r.status != core::BetStatus::FAILED && r.bet_mode == mode &&
                    _lottery_of(ctx, r) == ctx.settings().lot_code) {
                    return true;
                }
            }
            return false;
        });
}

// Fetched at the first call and kept in ctx, so inference and adjustment in one tick work on the
// same draws. The span points into ctx.history and is good only while that stays in place.
std::span<const core::DrawRecord> AutoBetEngine::_history(TickContext& ctx) const {
    if (!ctx.history) {
        const auto now = clock_->now();
        ctx.history = sources_.day_history(ctx.settings_within_period(now), core::local_day(now));
    }
    return ctx.history->draws();
}

int AutoBetEngine::_history_window(int min_window, int max_window) const {
    return static_cast<int>(sources_.random->between(min_window, max_window));
}

// Returns nothing: codes and text are left in ctx.work, and the caller must check ai_codes_cached
// for empty before it bets.
void AutoBetEngine::_adjust_codes(TickContext& ctx, const std::string& cache_key,
                                  const std::vector<int>& plan_codes,
                                  std::span<const feeds::ExpertPlanRow> expert_rows,
                                  int fail_streak, int threshold) const {
    EngineState& w = ctx.work;
    // An empty result is stored under its key too, so the key alone would turn one failed choice
    // into no further attempt until the key changed.
    if (cache_key == w.ai_codes_cache_key && !w.ai_codes_cached.empty()) {
        return;
    }
    const core::AppSettings& s = ctx.settings();
    const auto& lottery = core::get_lottery(s.lot_code);
    const auto names = core::position_names_for(s.lot_code);
    // The initialisers run in order, so the history is fetched before the clock is read and the
    // time that took counts against the timeout. A streak equal to the threshold is already a
    // retry: with a threshold of 2, streaks 0 and 1 are normal.
    auto [codes, text] = ai::adjust_bet_codes({
        .plan_codes = plan_codes,
        .target_count = s.bet_code_count,
        .position = s.bet_position,
        .draw_history = _history(ctx),
        .expert_rows = expert_rows,
        .api_key = s.deepseek_api_key,
        .timeout = ctx.time_left(chat_timeout(s), clock_->now()),
        .history_window = _history_window(core::AI_HISTORY_MIN, core::AI_HISTORY_MAX),
        .code_min = lottery.code_min,
        .code_max = lottery.code_max,
        .position_names = &names,
        .fail_streak = fail_streak,
        .strategy_mode = fail_streak >= threshold ? "retry" : "normal",
        .retry_loss_threshold = threshold,
        .on_chat_request = sources_.on_chat_request,
    });
    w.ai_codes_cache_key = cache_key;
    w.ai_codes_cached = std::move(codes);
    w.ai_codes_message = std::move(text);
}

std::optional<std::string> AutoBetEngine::_expert_flow(
    TickContext& ctx, std::optional<feeds::ExpertSnapshot> snapshot) {
    const auto issue = _bet_issue(ctx);
    if (!issue) {
        return std::nullopt;
    }
    const core::AppSettings& s = ctx.settings();
    EngineState& w = ctx.work;
    // Fetched only once an issue is known to be open for a bet, so other ticks cost no request.
    if (!snapshot) {
        snapshot = sources_.expert_snapshot(ctx.settings_within_period(clock_->now()));
    }
    // Copied before the evaluation, which works on w.expert and may change the status, so that
    // _note_no_bet gets both the old and the new text.
    const std::string previous_status = w.expert.status_message;
    const ExpertBetDecision decision = evaluate_expert_bet(s, *issue, w.expert, snapshot);
    if (!decision.should_bet) {
        _note_no_bet(ctx, w.expert.status_message, previous_status, decision.message);
        return std::nullopt;
    }
    const int position = s.bet_position;
    const int target = s.bet_code_count;
    const int threshold = ai::DEFAULT_AI_RETRY_LOSS_THRESHOLD;
    // Holds what should force a new choice: plan start 101, 5 codes and a streak of 2 give a key
    // that starts 101:5: and ends :f2.
    const std::string cache_key = decision.plan_start_issue + ":" + std::to_string(target) + ":" +
                                  join_codes(decision.codes) + ":f" +
                                  std::to_string(w.ai_fail_streak);
    _adjust_codes(ctx, cache_key, decision.codes, snapshot->completed_rows, w.ai_fail_streak,
                  threshold);
    if (w.ai_codes_cached.empty()) {
        _note_no_bet(ctx, w.expert.status_message, previous_status,
                     w.ai_codes_message.empty() ? "选码失败" : w.ai_codes_message);
        return std::nullopt;
    }
    BetRequest request;
    request.issue = *issue;
    request.pos = position;
    request.pos_name = position_name(s, position);
    request.codes = w.ai_codes_cached;
    request.plan_label = core::expert_plan_label(s.expert_plan);
    request.decision_message = decision.message;
    request.ai_msg = w.ai_codes_message;
    // _place_bet runs this for a recorded bet and for a real one with an unknown outcome, but not
    // after a refusal or a deadline skip.
    request.on_placed = [start = decision.plan_start_issue](EngineState& state) {
        on_expert_bet_placed(state.expert, start);
    };
    // Needed here because _place_bet by itself writes a status only for the AI strategy.
    request.status_setter = [](EngineState& state, const std::string& text) {
        state.expert.status_message = text;
    };
    return _place_bet(ctx, request);
}

// Works in two stages: plan codes are inferred once and kept in ai_plan for several periods, then
// each bet's codes are chosen from them by _adjust_codes.
std::optional<std::string> AutoBetEngine::_ai_flow(TickContext& ctx) {
    const auto issue = _bet_issue(ctx);
    if (!issue) {
        return std::nullopt;
    }
    const core::AppSettings& s = ctx.settings();
    EngineState& w = ctx.work;
    AiPlanStrategyState& plan = w.ai_plan;
    const std::string previous_status = plan.status_message;
    const AiPlanBetDecision decision = evaluate_ai_plan_bet(s, *issue, plan);
    const int position = s.bet_position;
    const auto& lottery = core::get_lottery(s.lot_code);
    const auto names = core::position_names_for(s.lot_code);

    int period_index = plan.periods_used + 1;
    // Kept plan codes win over the decision's; if both are empty, inference runs even when the
    // decision didn't ask for it.
    std::vector<int> plan_codes = plan.codes && !plan.codes->empty() ? *plan.codes : decision.codes;
    const int threshold = ai_plan_retry_loss_threshold(s.ai_plan_periods);

    if (decision.need_inference || plan_codes.empty()) {
        std::optional<std::vector<int>> previous;
        if (plan.last_infer_codes && !plan.last_infer_codes->empty()) {
            previous = plan.last_infer_codes;
        }
        auto [codes, text] = ai::infer_ai_plan_codes({
            .target_count = s.ai_plan_code_count,
            .position = position,
            .draw_history = _history(ctx),
            .api_key = s.deepseek_api_key,
            .timeout = ctx.time_left(chat_timeout(s), clock_->now()),
            .history_window = _history_window(core::AI_PLAN_HISTORY_MIN, core::AI_PLAN_HISTORY_MAX),
            .code_min = lottery.code_min,
            .code_max = lottery.code_max,
            .position_names = &names,
            .fail_streak = w.ai_fail_streak,
            .strategy_mode = w.ai_fail_streak >= threshold ? "retry" : "normal",
            .last_plan_codes = previous,
            .next_issue = *issue,
            .retry_loss_threshold = threshold,
            .on_chat_request = sources_.on_chat_request,
        });
        // Leaves before the plan is overwritten and without marking the issue as bet, so a later
        // tick can try again.
        if (codes.empty()) {
            _note_no_bet(ctx, plan.status_message, previous_status,
                         text.empty() ? "AI推理失败" : text);
            return std::nullopt;
        }
        plan.last_infer_codes = codes;
        plan.codes = codes;
        // Frozen for the batch: later adjustments use this streak, not the running one, in
        // choosing between normal and retry.
        plan.batch_fail_streak = w.ai_fail_streak;
        plan.inference_message = text;
        plan.need_new_plan = false;
        plan.periods_used = 0;
        plan.plan_start_issue = *issue;
        plan.last_infer_issue = *issue;
        plan.status_message = "等待";
        clear_adjustment_cache(w);
        // The index was worked out from the old plan's periods_used, so it must be reset along
        // with it.
        period_index = 1;
        plan_codes = std::move(codes);
    }

    const int target = s.bet_code_count;
    const std::string batch = plan.plan_start_issue.empty() ? *issue : plan.plan_start_issue;
    // Unlike the expert key it carries no streak; a new choice after a settled bet comes from
    // update_fail_streak clearing the stored key.
    const std::string cache_key =
        "ai:batch:" + batch + ":" + std::to_string(target) + ":" + join_codes(plan_codes);
    _adjust_codes(ctx, cache_key, plan_codes, {}, plan.batch_fail_streak, threshold);
    const std::string& adjust_text = w.ai_codes_message;
    if (w.ai_codes_cached.empty()) {
        _note_no_bet(ctx, plan.status_message, previous_status,
                     !adjust_text.empty()              ? adjust_text
                     : !plan.inference_message.empty() ? plan.inference_message
                                                       : "选码失败");
        return std::nullopt;
    }
    // Decides which text explains the bet: with 5 plan codes and 3 to bet the adjustment's comes
    // first, with 5 and 5 the inference's. The other is used only when the first is empty.
    const bool counts_differ = static_cast<std::size_t>(target) != plan_codes.size();
    const std::string& first = counts_differ ? adjust_text : plan.inference_message;
    const std::string& second = counts_differ ? plan.inference_message : adjust_text;

    BetRequest request;
    request.issue = *issue;
    request.pos = position;
    request.pos_name = position_name(s, position);
    request.codes = w.ai_codes_cached;
    request.plan_label = "AI计划";
    request.decision_message = "AI计划第" + std::to_string(period_index) + "/" +
                               std::to_string(s.ai_plan_periods) + "期 · " +
                               std::to_string(request.codes.size()) + "码";
    request.ai_msg = first.empty() ? second : first;
    request.on_placed = [bet_issue = *issue](EngineState& state) {
        on_ai_plan_bet_placed(state.ai_plan, bet_issue);
    };
    return _place_bet(ctx, request);
}

}  // namespace zelmoro::betting
