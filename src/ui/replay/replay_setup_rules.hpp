#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/models.hpp"
#include "core/outcome.hpp"
#include "replay/replay_runner.hpp"
#include "replay/replay_store.hpp"

// What the replay dialog's fields say, read into a replay request with the settings form's own
// checks and warnings.
namespace zelmoro::ui {

// One settings set of the comparison: every setting of a live run that a set may change, the
// ladder, its trigger, the code count and the daily stop targets as the form's texts, the
// guards as the form's boxes hold them (0: off).
struct ReplaySetRow {
    std::string label;
    std::string martingale_text;
    std::string martingale_strategy = "lose";  // "lose" or "win"
    std::string bet_code_count;
    std::string profit_target;
    std::string loss_limit;
    int guard_loss_streak = 0;
    int guard_stake_cap = 0;
    double guard_drawdown = 0.0;
    int guard_cooldown_minutes = 0;
    bool operator==(const ReplaySetRow&) const = default;
};

// The row the window's form settings give, under that label.
ReplaySetRow replay_set_row(const core::AppSettings& settings, std::string label);

// "方案{n}" for the next row: one more than the rows there are.
std::string next_set_label(std::size_t row_count);

// What every set of one replay shares.
struct ReplayChoices {
    std::string lot_code;
    int bet_position = 1;
    std::string bet_strategy = "ai";  // "ai" or "expert"
    bool chat_assisted = false;
    std::string from_day;  // YYYY-MM-DD
    std::string to_day;
    bool operator==(const ReplayChoices&) const = default;
};

// The dialog's fields as one replay had them.
struct ReplayForm {
    ReplayChoices choices;
    std::vector<ReplaySetRow> rows;
    bool operator==(const ReplayForm&) const = default;
};

// The fields of a saved replay, so that the form shows what the opened result was run with.
ReplayForm saved_replay_form(const replay::ReplayMeta& meta);

// The request for the rows over the form's other settings (expert plan, AI plan figures, keys),
// or the first warning: the day range first, then the rows in order, each warning led by its
// row's label ("方案2：单注金额格式不正确…").
core::Result<replay::ReplayRequest> read_replay_request(const std::vector<ReplaySetRow>& rows,
                                                        const ReplayChoices& choices,
                                                        const core::AppSettings& form_settings);

// The span the expert tables cover, said before a replay is started with them.
std::string expert_span_hint();

// The days a new dialog opens on: yesterday, or today for the expert plan, whose tables cover
// only the latest periods.
std::pair<core::Day, core::Day> opening_days(const std::string& bet_strategy, core::Day today);

// The question asked before a replay that calls the chat service.
std::string chat_requests_question(int planned);

}  // namespace zelmoro::ui
