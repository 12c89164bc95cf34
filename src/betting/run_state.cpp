/*
 * Turns a run's progress into JSON and back, and keeps the last saved copy in memory with an
 * optional file behind it. Writing and reading use the same member names, so a name changed on one
 * side has to change on the other, and files already written then lose that member. Reading
 * replaces what it cannot use with defaults instead of failing. The store reads its file at most
 * once, on the first load that no save came before; from then on the copy in memory answers.
 */
#include "betting/run_state.hpp"

#include <algorithm>

#include "core/clock.hpp"
#include "core/files.hpp"

namespace zelmoro::betting {

using core::Json;

namespace {

// Null stands for no codes at all, which keeps it apart from an empty list when the file is read
// back.
Json codes_json(const std::optional<std::vector<int>>& codes) {
    return codes ? Json(*codes) : Json(nullptr);
}

std::optional<std::vector<int>> codes_from(const Json& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end() || !it->is_array()) return std::nullopt;
    std::vector<int> codes;
    for (const auto& code : *it) {
        // An element that is not a whole number is dropped and the rest are kept, so the list can
        // come back shorter than it was stored, or empty.
        if (const auto v = core::json_to_whole(code)) codes.push_back(static_cast<int>(*v));
    }
    return codes;
}

int whole(const Json& data, const char* key, int fallback = 0) {
    return static_cast<int>(core::json_whole_member(data, key).value_or(fallback));
}

std::string text(const Json& data, const char* key) {
    return core::json_text_member(data, key).value_or("");
}

bool flag(const Json& data, const char* key, bool fallback) {
    const auto it = data.find(key);
    return it != data.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// These words are what the file holds. If one changes, a stop stored under the old word no longer
// matches in guard_from and is dropped on reading, and its cooldown with it.
std::string_view guard_key(Guard guard) {
    switch (guard) {
        case Guard::LOSS_STREAK:
            return "loss_streak";
        case Guard::STAKE_CAP:
            return "stake_cap";
        case Guard::DRAWDOWN:
            return "drawdown";
    }
    return "loss_streak";
}

std::optional<Guard> guard_from(std::string_view key) {
    for (const Guard g : {Guard::LOSS_STREAK, Guard::STAKE_CAP, Guard::DRAWDOWN}) {
        // Searches through guard_key itself, so the two directions cannot drift apart. A new guard
        // has to be added to this list as well, or its stops are written but not read back.
        if (guard_key(g) == key) return g;
    }
    return std::nullopt;
}

}  // namespace

AiPlanStrategyState plan_carried_on(const AiPlanStrategyState& plan, int periods) {
    AiPlanStrategyState carried = plan;
    // The limit comes from a freshly constructed plan, so it is the one a new plan would get for
    // `periods`, while the codes and the periods used stay those of the old plan.
    carried.periods_max = AiPlanStrategyState(periods, plan.need_new_plan).periods_max;
    carried.status_message = plan.need_new_plan ? "等待AI推理" : "等待";
    return carried;
}

Json to_json(const RunState& state) {
    Json data = Json::object();
    data["lottery"] = state.lottery;
    data["mode"] = std::string(core::value_of(state.mode));
    data["ladder_steps"] = {{"simulate", state.simulate_step}, {"real", state.real_step}};
    data["last_bet_issue"] = state.last_bet_issue;
    data["last_bet_feed_issue"] = state.last_bet_feed_issue;
    data["last_settled_issue"] = state.last_settled_issue;
    data["session_fail_issue"] = state.session_fail_issue;
    data["period_fail_issue"] = state.period_fail_issue;
    data["loss_streak"] = state.loss_streak;
    if (state.guard_stop) {
        data["guard_stop"] = {{"guard", std::string(guard_key(state.guard_stop->guard))},
                              {"at", core::format_local_time(state.guard_stop->at)},
                              {"reason", state.guard_stop->reason}};
    } else {
        data["guard_stop"] = nullptr;
    }
    const auto& plan = state.ai_plan;
    data["ai_plan"] = {{"codes", codes_json(plan.codes)},
                       {"inference_message", plan.inference_message},
                       {"periods_used", plan.periods_used},
                       {"plan_start_issue", plan.plan_start_issue},
                       {"last_infer_issue", plan.last_infer_issue},
                       {"last_infer_codes", codes_json(plan.last_infer_codes)},
                       {"batch_fail_streak", plan.batch_fail_streak},
                       {"need_new_plan", plan.need_new_plan}};
    return data;
}

RunState run_state_from_json(const Json& data) {
    RunState state;
    if (!data.is_object()) return state;
    state.lottery = text(data, "lottery");
    state.mode = core::bet_mode_from(text(data, "mode")).value_or(core::BetMode::SIMULATE);
    if (const auto steps = data.find("ladder_steps"); steps != data.end() && steps->is_object()) {
        // Counts below zero make no sense for a step, so a stored -3 is read as 0; the streaks and
        // the used periods further down are held the same way.
        state.simulate_step = std::max(0, whole(*steps, "simulate"));
        state.real_step = std::max(0, whole(*steps, "real"));
    }
    state.last_bet_issue = text(data, "last_bet_issue");
    state.last_bet_feed_issue = text(data, "last_bet_feed_issue");
    state.last_settled_issue = text(data, "last_settled_issue");
    state.session_fail_issue = text(data, "session_fail_issue");
    state.period_fail_issue = text(data, "period_fail_issue");
    state.loss_streak = std::max(0, whole(data, "loss_streak"));
    if (const auto stop = data.find("guard_stop"); stop != data.end() && stop->is_object()) {
        const auto guard = guard_from(text(*stop, "guard"));
        const auto at = core::parse_local_time(text(*stop, "at"));
        // A stop counts only with a known guard and a readable time, since the cooldown is
        // measured from that time. Otherwise the state comes back without a stop, while a missing
        // reason merely leaves the text empty.
        if (guard && at) state.guard_stop = GuardStop{*guard, *at, text(*stop, "reason")};
    }
    if (const auto plan = data.find("ai_plan"); plan != data.end() && plan->is_object()) {
        auto& p = state.ai_plan;
        p.codes = codes_from(*plan, "codes");
        p.inference_message = text(*plan, "inference_message");
        p.periods_used = std::max(0, whole(*plan, "periods_used"));
        p.plan_start_issue = text(*plan, "plan_start_issue");
        p.last_infer_issue = text(*plan, "last_infer_issue");
        p.last_infer_codes = codes_from(*plan, "last_infer_codes");
        p.batch_fail_streak = std::max(0, whole(*plan, "batch_fail_streak"));
        // Without a readable flag a new plan is asked for, so codes of doubtful standing are not
        // carried on as a current plan.
        p.need_new_plan = flag(*plan, "need_new_plan", true);
    }
    return state;
}

RunStateStore::RunStateStore(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

std::optional<RunState> RunStateStore::load() {
    std::lock_guard lock(mutex_);
    if (!read_ && file_) {
        // Set before the attempt, so a file that is missing or does not parse is not tried again
        // on later calls.
        read_ = true;
        if (const auto bytes = core::read_file(*file_)) {
            if (const auto parsed = core::parse_json(*bytes); parsed && parsed->is_object()) {
                held_ = run_state_from_json(*parsed);
            }
        }
    }
    return held_;
}

core::Outcome RunStateStore::save(const RunState& state) {
    std::lock_guard lock(mutex_);
    // A load after this must not read the file, or it could put older content over the state held
    // here.
    read_ = true;
    // Nothing is held before the first load or save, so the first state saved then goes to the
    // file even if it equals the defaults.
    if (held_ == state) return core::Outcome::success();
    if (file_) {
        std::error_code ignored;  // a folder that cannot be made fails the write, which says so
        std::filesystem::create_directories(file_->parent_path(), ignored);
        const auto written =
            core::write_file_atomically(*file_, to_json(state).dump(2, ' ', false));
        if (!written.ok()) return written;
    }
    // Reached only once the write has succeeded. After a failed write the old copy stays, so
    // saving the same state again still differs from it and the write is retried.
    held_ = state;
    return core::Outcome::success();
}

}  // namespace zelmoro::betting
