/*
 * Turns an expert's plan table into rows, counts the recent finished rows that hit in their first
 * period, and sums this up in a snapshot with a message for the user. A load resolves the user id,
 * fetches the table, parses the rows and then counts; build_expert_snapshot does the last two
 * steps on data already at hand. Table order is kept throughout and carries meaning: the front row
 * may be the running plan, and the first finished row is the previous one. Counting several plans
 * spreads the loads over threads that share one index and one map.
 */
#include "feeds/expert_feed.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/numbers.hpp"
#include "core/text.hpp"
#include "feeds/draw_feed.hpp"
#include "feeds/service_reply.hpp"

namespace zelmoro::feeds {

namespace {

// Also the limit on requests open at once in load_all_plan_first_wins, since a worker waits for
// one plan before taking the next.
constexpr std::size_t MAX_PLAN_WORKERS = 4;

int _clamp_int(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// A row cannot do without its start issue. A missing or null rank stays 0, which the row methods
// take as no usable rank.
std::optional<ExpertPlanRow> _read_row(const core::Json& element,
                                       const core::LotteryDefinition& lottery) {
    if (!element.is_object()) {
        return std::nullopt;
    }
    ExpertPlanRow row;
    row.start_issue = detail::trimmed_text(element, "startDrawIssue");
    if (row.start_issue.empty()) {
        return std::nullopt;
    }
    row.end_issue = detail::trimmed_text(element, "endDrawIssue");
    row.pre_issue = detail::trimmed_text(element, "preDrawIssue");
    if (row.pre_issue.empty()) {
        // With both issues equal, current_period works out start - start + 1 = 1, the plan's first
        // period.
        row.pre_issue = row.start_issue;
    }
    row.result = detail::trimmed_text(element, "result");
    if (const auto* rank = detail::member(element, "rank"); rank && !rank->is_null()) {
        // A boolean is refused before json_to_whole sees it, so true cannot pass as a rank of 1.
        const auto whole = rank->is_boolean() ? std::nullopt : core::json_to_whole(*rank);
        if (!whole) {
            return std::nullopt;  // a rank that is not a number makes the row unusable
        }
        row.rank = _clamp_int(*whole);
    }
    if (const auto* code = detail::member(element, "recommendCode"); code && !code->is_null()) {
        row.recommend_code = core::json_as_text(*code);
    }
    // Codes outside the lottery's range are dropped, so codes can be empty while recommend_code
    // still holds the text as received.
    row.codes = parse_recommend_codes(row.recommend_code, lottery.code_min, lottery.code_max);
    return row;
}

// copy_if keeps the table's order, which is what lets the gate and the snapshot take front() of
// the result as the previous row.
std::vector<ExpertPlanRow> _finished(std::span<const ExpertPlanRow> rows) {
    std::vector<ExpertPlanRow> finished;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(finished),
                 [](const auto& row) { return !row.is_in_progress(); });
    return finished;
}

bool _is_first_period_hit(const ExpertPlanRow& row) {
    return row.is_win() && row.win_period() == 1;
}

std::string _joined(const std::vector<int>& codes) {
    std::string text;
    for (const int code : codes) {
        text += (text.empty() ? "" : ",") + std::to_string(code);
    }
    return text;
}

// The bet position is sent as the table's ranking. The group code is left absent, so
// fetch_expert_detail takes the lottery's own.
std::optional<core::Json> _fetch_plan_table(const core::AppSettings& settings,
                                            std::string_view plan_key) {
    ExpertDetailRequest request;
    request.lot_code = settings.lot_code;
    request.ranking = settings.bet_position;
    request.user_id = resolve_expert_user_id(plan_key, settings.lot_code);
    request.timeout = settings.request_timeout;
    return fetch_expert_detail(request);
}

}  // namespace

bool ExpertPlanRow::is_win() const { return result == core::EXPERT_RESULT_WIN; }
bool ExpertPlanRow::is_error() const { return result == core::EXPERT_RESULT_ERROR; }
// A result of white space alone counts as none. Any other text ends the plan, even one that is
// neither the win nor the error text, so such a row is among the finished ones.
bool ExpertPlanRow::is_in_progress() const { return core::trim(result).empty(); }
// 0 means no win, but also a win whose rank was missing; callers that need to tell them apart must
// ask is_win as well.
int ExpertPlanRow::win_period() const { return is_win() ? rank : 0; }

// A running row's own rank comes first. Otherwise the issues decide: start 101 and pre 103 give
// 103 - 101 + 1 = 3. Issues that are not positive whole numbers fall back to the rank, or 0 when
// there is none. A pre issue before the start gives 0 or less, which the snapshot's tests for 1
// and for more than 1 both leave out.
int ExpertPlanRow::current_period() const {
    if (is_in_progress() && rank >= 1) {
        return rank;
    }
    const auto start = core::parse_whole_number(start_issue);
    const auto pre = core::parse_whole_number(pre_issue);
    if (!start || !pre || *start <= 0 || *pre <= 0) {
        return rank >= 1 ? rank : 0;
    }
    return _clamp_int(*pre - *start + 1);
}

std::optional<core::Json> fetch_expert_detail(const ExpertDetailRequest& request) {
    const auto& lottery = core::get_lottery(request.lot_code);
    const int group = request.group_code.value_or(lottery.expert_group_code);
    const auto reply = detail::fetch_json_object(EXPERT_DETAIL_PATH,
                                                 {{"lotCode", request.lot_code},
                                                  {"groupCode", std::to_string(group)},
                                                  {"ranking", std::to_string(request.ranking)},
                                                  {"type", "0"},
                                                  {"userId", std::to_string(request.user_id)}},
                                                 EXPERT_USER_AGENT, request.timeout);
    if (!reply || reply->empty() || detail::code_is_failure(*reply, "errorCode")) {
        return std::nullopt;
    }
    const auto* result = detail::member(*reply, "result");
    // Stricter than the reading of a current draw: a missing or null result or data is a failure
    // here, not an empty object.
    if (result == nullptr || !result->is_object() ||
        detail::code_is_failure(*result, "businessCode")) {
        return std::nullopt;
    }
    const auto* data = detail::member(*result, "data");
    if (data == nullptr || !data->is_object()) {
        return std::nullopt;
    }
    return *data;
}

// The text "3,12,3,7" with the range 1 to 10 gives 3 and 7: 12 is out of range and the second 3 is
// already in the list.
std::vector<int> parse_recommend_codes(std::string_view raw, int code_min, int code_max) {
    std::vector<int> codes;
    for (const int code : parse_draw_numbers(raw)) {
        if (code >= code_min && code <= code_max &&
            std::find(codes.begin(), codes.end(), code) == codes.end()) {
            codes.push_back(code);
        }
    }
    return codes;
}

std::vector<ExpertPlanRow> parse_plan_rows(const core::Json& data,
                                           const core::LotteryDefinition& lottery) {
    std::vector<ExpertPlanRow> rows;
    const auto* list = detail::member(data, "list");
    // No usable list means no rows rather than a failure, so count_plan_first_period_wins then
    // answers 0 and not an absent count.
    if (list == nullptr || !list->is_array()) {
        return rows;
    }
    for (const auto& element : *list) {
        if (auto row = _read_row(element, lottery)) {
            rows.push_back(std::move(*row));
        }
    }
    return rows;
}

std::vector<ExpertPlanRow> recent_finished_rows(std::span<const ExpertPlanRow> rows, int window) {
    auto finished = _finished(rows);
    // The floor of 1 is applied before the cast, as a negative window would turn into a huge size.
    // The minimum keeps resize from padding a short table with blank rows.
    finished.resize(std::min(finished.size(), static_cast<std::size_t>(std::max(1, window))));
    return finished;
}

int count_first_period_wins(std::span<const ExpertPlanRow> rows) {
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), _is_first_period_hit));
}

// Looks at the front row only, so the rows must come in table order and without running ones, as
// _finished leaves them.
std::string previous_row_gate_message(std::span<const ExpertPlanRow> completed_rows) {
    if (completed_rows.empty()) {
        return "尚无已完成计划，等待专家第1期命中";
    }
    const auto& previous = completed_rows.front();
    if (_is_first_period_hit(previous)) {
        return {};
    }
    if (previous.is_error()) {
        return "上一行(" + previous.start_issue + ")3期全错，等待下一行第1期命中";
    }
    // A won row without a usable rank (0) did not hit in a later period.
    if (previous.is_win() && previous.win_period() > 1) {
        return "上一行(" + previous.start_issue + ")第" + std::to_string(previous.win_period()) +
               "期才中，等待下一行第1期命中";
    }
    // Reached by a win whose rank is 0 or less, and by a finished row whose result is neither the
    // win nor the error text.
    return "上一行第1期未中，等待下一行第1期命中";
}

ExpertSnapshot build_expert_snapshot(const core::Json& data, int user_id,
                                     const core::LotteryDefinition& lottery, int history_rows,
                                     int min_first_wins) {
    // A lasting object for the reference below to bind to. With a temporary in its place, the
    // conditional would yield a copy of the head instead of referring to it.
    static const core::Json no_head = core::Json::object();
    const auto* head_member = detail::member(data, "head");
    const auto& head = head_member && head_member->is_object() ? *head_member : no_head;
    const auto rows = parse_plan_rows(data, lottery);

    ExpertSnapshot snapshot;
    snapshot.user_id = user_id;
    if (const auto* name = detail::member(head, "userName"); name && !name->is_null()) {
        snapshot.user_name = core::json_as_text(*name);
    }
    // The same floor as in recent_finished_rows, so the window named in the message is the one
    // counted over.
    snapshot.history_window = std::max(1, history_rows);
    snapshot.min_first_wins = min_first_wins;
    snapshot.completed_rows = _finished(rows);
    snapshot.recent_rows = recent_finished_rows(rows, snapshot.history_window);
    snapshot.first_period_wins_in_window = count_first_period_wins(snapshot.recent_rows);
    // Only the front row can be active. A running row further down is left out of the completed
    // rows too and so plays no part in the snapshot.
    if (!rows.empty() && rows.front().is_in_progress()) {
        snapshot.active = rows.front();
    }
    if (const auto* code = detail::member(head, "recommendCode"); code && !code->is_null()) {
        snapshot.recommend_codes =
            parse_recommend_codes(core::json_as_text(*code), lottery.code_min, lottery.code_max);
    }
    // The head's codes come first; the running row's own stand in when the head has none within
    // the lottery's range.
    if (snapshot.recommend_codes.empty() && snapshot.active) {
        snapshot.recommend_codes = snapshot.active->codes;
    }
    // Strictly more: with a minimum of 8, 8 hits do not arm and 9 do. The previous row has no say
    // in armed; its gate shows only in the message.
    snapshot.armed = snapshot.first_period_wins_in_window > snapshot.min_first_wins;

    snapshot.message = "近" + std::to_string(snapshot.history_window) + "行第1期命中" +
                       std::to_string(snapshot.first_period_wins_in_window) + "行";
    const auto gate = previous_row_gate_message(snapshot.completed_rows);
    // One ending at most is added, by the first case that holds: too few hits, a previous row that
    // missed period 1, a plan already past period 1, or a plan that can be followed now. Without
    // an active row, or with a period below 1, the message stops after the count.
    if (!snapshot.armed) {
        snapshot.message += "，需>" + std::to_string(snapshot.min_first_wins) + "行才启动";
    } else if (snapshot.completed_rows.empty() ||
               !_is_first_period_hit(snapshot.completed_rows.front())) {
        snapshot.message += "；" + gate;
    } else if (snapshot.active && snapshot.active->current_period() > 1) {
        snapshot.message +=
            "；当前计划第" + std::to_string(snapshot.active->current_period()) + "期，跳过";
    } else if (snapshot.active && snapshot.active->current_period() == 1) {
        snapshot.message += "；可跟第1期预测 " + _joined(snapshot.recommend_codes);
    }
    return snapshot;
}

std::optional<ExpertSnapshot> load_expert_snapshot(const core::AppSettings& settings) {
    // _fetch_plan_table resolves the id again from the same plan and lottery, so the snapshot
    // names the expert whose table was fetched.
    const int user_id = resolve_expert_user_id(settings.expert_plan, settings.lot_code);
    const auto data = _fetch_plan_table(settings, settings.expert_plan);
    if (!data) {
        return std::nullopt;
    }
    return build_expert_snapshot(*data, user_id, core::get_lottery(settings.lot_code),
                                 settings.expert_history_rows, settings.expert_min_first_wins);
}

// Absent means the table could not be loaded; 0 means it was loaded and the window holds no
// first-period hit.
std::optional<int> count_plan_first_period_wins(const core::AppSettings& settings,
                                                std::string_view plan_key) {
    const auto data = _fetch_plan_table(settings, plan_key);
    if (!data) {
        return std::nullopt;
    }
    const auto rows = parse_plan_rows(*data, core::get_lottery(settings.lot_code));
    return count_first_period_wins(recent_finished_rows(rows, settings.expert_history_rows));
}

std::map<std::string, std::optional<int>> load_all_plan_first_wins(
    const core::AppSettings& settings) {
    const auto& plans = core::get_lottery(settings.lot_code).expert_plans;
    std::map<std::string, std::optional<int>> counts;
    // A single plan gains nothing from a thread and is loaded on the caller's own.
    if (plans.size() == 1) {
        counts[plans.front().first] = count_plan_first_period_wins(settings, plans.front().first);
        return counts;
    }
    std::mutex counts_mutex;
    // The next plan to take. The atomic increment gives no two workers the same index, and a
    // worker held up by a slow plan leaves the remaining ones to the others.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (auto index = next++; index < plans.size(); index = next++) {
            const auto& plan_key = plans[index].first;
            std::optional<int> count;
            // An exception that leaves a thread's function ends the program through
            // std::terminate, so it has to be caught inside the worker.
            try {
                count = count_plan_first_period_wins(settings, plan_key);
            } catch (const std::exception&) {
                count = std::nullopt;  // one plan's failure leaves the others' counts
            }
            // Held for the map write alone; the request above runs outside the lock, or the loads
            // would follow one another.
            const std::lock_guard lock(counts_mutex);
            counts[plan_key] = count;
        }
    };
    std::vector<std::thread> workers;
    // Six plans get four workers and two plans get two. No plans start no worker and give an empty
    // map.
    const auto worker_count = std::min(MAX_PLAN_WORKERS, plans.size());
    bool all_started = true;
    try {
        for (std::size_t i = 0; i < worker_count; ++i) {
            workers.emplace_back(work);
        }
    } catch (const std::system_error&) {
        // Out of threads: the started workers finish the plan in hand and take no other.
        all_started = false;
        next = plans.size();
    }
    // Needed on both paths before any return: the workers use the map, mutex and index on this
    // stack frame, and destroying a std::thread that is still joinable ends the program.
    for (auto& worker : workers) {
        worker.join();
    }
    if (!all_started) {
        // Counts already made are dropped, so a caller does not take a partial map for the full
        // set of plans.
        return {};
    }
    return counts;
}

}  // namespace zelmoro::feeds
