/*
 * Answers the sandbox's draw-data requests: the current draw, one day's draws and an expert's plan
 * table. mount ties the catalogue's paths to three handlers, and each of them starts with
 * begin_reply, which takes a queued fault, looks up the lottery and may already have given the
 * answer. The rest is read from the shared DrawWorld and wrapped by _envelope. The handlers keep
 * no draws between requests; replies agree with one another because the world computes them from
 * its seed and the clock. Refusals travel in the same envelope as successes, with a non-zero
 * business code.
 */
#include "draw_service.hpp"

#include <algorithm>
#include <chrono>

#include "core/numbers.hpp"

namespace zelmoro::sandbox {

namespace {

// With forced hits the newest row is a running plan, so at most 29 of these 30 rows can be
// finished hits.
constexpr std::size_t EXPERT_TABLE_ROWS = 30;
const char* const SUCCESS_MESSAGE = "操作成功";
// begin_reply treats a kind outside this set as common, so a new service kind left out here would
// be accepted by each handler.
const std::set<std::string> SERVICE_KINDS = {"business_code", "empty_draw_code", "expert_hits"};

const std::vector<std::string> EXPERT_NAMES = {"赛车王", "飞艇达人", "稳赢老李",
                                               "幸运星", "计划大师", "追号能手"};

void _send(httplib::Response& res, const core::Json& body) {
    res.set_content(core::dump_json_compact(body), "application/json; charset=utf-8");
}

// The outer errorCode is fixed at 0, so a refusal or a forced business code shows only in the
// inner result object.
core::Json _envelope(int business_code, const std::string& message, core::Json data) {
    core::Json result = core::Json::object();
    result["businessCode"] = business_code;
    result["message"] = message;
    result["data"] = std::move(data);
    core::Json envelope = core::Json::object();
    envelope["errorCode"] = 0;
    envelope["message"] = SUCCESS_MESSAGE;
    envelope["result"] = std::move(result);
    return envelope;
}

// Leaves the HTTP status alone: clients learn of the refusal from business code 1 and a null data
// member.
void _refuse(httplib::Response& res, const std::string& message) {
    _send(res, _envelope(1, message, nullptr));
}

// The catalogue entry for a known code, or null.
const core::LotteryDefinition* _find_lottery(const std::string& lot_code) {
    // The result points into the catalogue itself, and begin_reply passes it on as the reference
    // held by Reply.
    const auto& all = core::LOTTERIES();
    const auto it = std::find_if(all.begin(), all.end(),
                                 [&](const auto& lottery) { return lottery.lot_code == lot_code; });
    return it == all.end() ? nullptr : &*it;
}

// Racing games give issues as JSON numbers, five-digit games as strings: clients see both.
core::Json _issue_value(const core::LotteryDefinition& lottery, const std::string& issue) {
    if (lottery.code_min >= 1) {
        return core::parse_whole_number(issue).value_or(0);
    }
    return issue;
}

// Goes through code_text so an expert's codes look like those in preDrawCode: 7 becomes "07" where
// codes start at 1 or higher, and stays "7" where they start at 0.
std::string _padded_code(const core::LotteryDefinition& lottery, int code) {
    return DrawWorld::code_text(lottery, {code});
}

}  // namespace

DrawService::DrawService(const WorldOptions& options)
    : world_(options.period_seconds, options.seed), faults_(SERVICE_KINDS) {}

void DrawService::mount(httplib::Server& server) {
    faults_.mount_admin(server);
    // Paths repeat across lotteries; each is registered once.
    std::set<std::string> current_paths;
    std::set<std::string> history_paths;
    for (const auto& lottery : core::LOTTERIES()) {
        current_paths.insert(lottery.current_api_path);
        history_paths.insert(lottery.history_api_path);
    }
    // The handlers capture this, so the service must outlive the server's use of them. A path may
    // serve several lotteries; lotCode in the query picks one.
    for (const auto& path : current_paths) {
        server.Get(path, [this](const httplib::Request& req, httplib::Response& res) {
            answer_current(req, res);
        });
    }
    for (const auto& path : history_paths) {
        server.Get(path, [this](const httplib::Request& req, httplib::Response& res) {
            answer_history(req, res);
        });
    }
    server.Get(
        "/expertsRecommend/detail.do",
        [this](const httplib::Request& req, httplib::Response& res) { answer_expert(req, res); });
}

std::optional<DrawService::Reply> DrawService::begin_reply(
    const httplib::Request& req, httplib::Response& res, const std::set<std::string>& handler_kinds,
    const std::string core::LotteryDefinition::*own_path) {
    // Accepts the calling handler's kinds and the common ones. "expert_hits", for example, is not
    // accepted for a history request, where it would have no effect.
    auto fault = faults_.take(req.path, [&](const Fault& candidate) {
        return handler_kinds.contains(candidate.kind) || !SERVICE_KINDS.contains(candidate.kind);
    });
    // A true result means the response is already filled in, so the handler must not write
    // another.
    if (fault && faults_.answer_common(*fault, res)) {
        return std::nullopt;
    }
    const auto* lottery = _find_lottery(req.get_param_value("lotCode"));
    // A lottery asked for on the other game family's path is as unknown as a wrong code.
    if (!lottery || (own_path && (*lottery).*own_path != req.path)) {
        _refuse(res, "彩种不存在");
        return std::nullopt;
    }
    Reply reply{*lottery, {}};
    // Only a kind the handler can apply travels on in the reply; a common fault has had its effect
    // by now.
    if (fault && handler_kinds.contains(fault->kind)) {
        reply.fault = fault;
    }
    return reply;
}

void DrawService::answer_current(const httplib::Request& req, httplib::Response& res) {
    const auto reply = begin_reply(req, res, {"business_code", "empty_draw_code"},
                                   &core::LotteryDefinition::current_api_path);
    if (!reply) {
        return;
    }
    const auto* lottery = &reply->lottery;
    // The clock is read once, so the latest period and serverTime describe the same moment even if
    // a period ends meanwhile.
    const auto now = std::chrono::system_clock::now();
    const auto latest = world_.latest_period(now);
    const auto numbers = world_.numbers_of(*lottery, latest);
    const bool empty_code = reply->is("empty_draw_code");

    core::Json data = core::Json::object();
    data["lotName"] = lottery->name;
    data["lotCode"] = core::parse_whole_number(lottery->lot_code).value_or(0);
    data["preDrawIssue"] = _issue_value(*lottery, world_.issue_of(latest));
    data["preDrawCode"] = empty_code ? std::string() : DrawWorld::code_text(*lottery, numbers);
    data["preDrawTime"] = core::format_local_time(world_.time_of(latest));
    // After a day's last draw, latest + 1 is the next day's first period, so issue and time roll
    // over without a special case.
    data["drawIssue"] = _issue_value(*lottery, world_.issue_of(latest + 1));
    data["drawTime"] = core::format_local_time(world_.time_of(latest + 1));
    // Counts from 1. With 300-second periods, at 00:07 the latest draw is the one of 00:05, so
    // drawCount is 2, totalCount is 288 and drawTime is 00:10.
    data["drawCount"] = world_.sequence_of(latest);
    data["totalCount"] = world_.draws_per_day();
    data["serverTime"] = core::format_local_time(now);
    _send(res, _envelope(reply->business_code(), SUCCESS_MESSAGE, std::move(data)));
}

void DrawService::answer_history(const httplib::Request& req, httplib::Response& res) {
    const auto reply = begin_reply(req, res, {"business_code", "empty_draw_code"},
                                   &core::LotteryDefinition::history_api_path);
    if (!reply) {
        return;
    }
    const auto* lottery = &reply->lottery;
    const auto now = std::chrono::system_clock::now();
    // A request without a date means today; a date that does not parse is refused below.
    const auto day = req.has_param("date") ? core::parse_day(req.get_param_value("date"))
                                           : std::optional(core::local_day(now));
    if (!day) {
        _refuse(res, "日期格式错误");
        return;
    }
    const bool empty_code = reply->is("empty_draw_code");
    const auto first = world_.first_period_of(*day);
    // Today's list stops at the latest draw, and a past day's at its last period. For a future day
    // last lies before first, so the loop is skipped and the reply is a success with an empty
    // array.
    const auto last = std::min(first + world_.draws_per_day() - 1, world_.latest_period(now));

    core::Json draws = core::Json::array();
    for (auto period = last; period >= first; --period) {
        core::Json draw = core::Json::object();
        draw["preDrawIssue"] = _issue_value(*lottery, world_.issue_of(period));
        draw["preDrawCode"] =
            empty_code ? std::string()
                       : DrawWorld::code_text(*lottery, world_.numbers_of(*lottery, period));
        draw["preDrawTime"] = core::format_local_time(world_.time_of(period));
        draw["lotCode"] = core::parse_whole_number(lottery->lot_code).value_or(0);
        draws.push_back(std::move(draw));
    }
    _send(res, _envelope(reply->business_code(), SUCCESS_MESSAGE, std::move(draws)));
}

void DrawService::answer_expert(const httplib::Request& req, httplib::Response& res) {
    // All lotteries share the one expert path, so there is no catalogue path to check against.
    const auto reply = begin_reply(req, res, {"business_code", "expert_hits"}, nullptr);
    if (!reply) {
        return;
    }
    const auto* lottery = &reply->lottery;
    const auto user_id = core::parse_whole_number(req.get_param_value("userId"));
    const auto group = core::parse_whole_number(req.get_param_value("groupCode"));
    const auto ranking = core::parse_whole_number(req.get_param_value("ranking"));
    const bool known_expert =
        user_id && std::any_of(lottery->expert_plans.begin(), lottery->expert_plans.end(),
                               [&](const auto& plan) { return plan.second == *user_id; });
    // Past this check user_id and ranking hold values. The ranking range matters most: plan_at
    // uses ranking - 1 as an index into the drawn numbers.
    if (!known_expert || group != lottery->expert_group_code || !ranking || *ranking < 1 ||
        *ranking > lottery->position_count || req.get_param_value("type") != "0") {
        _refuse(res, "参数错误");
        return;
    }

    // Left empty, it lets the plans hit by their own chance; a value, even 0, forces each row.
    std::optional<int> forced_hits;
    if (reply->is("expert_hits")) {
        forced_hits = reply->fault->hits;
    }
    const auto table =
        world_.plan_table(*lottery, static_cast<int>(*user_id), static_cast<int>(*ranking),
                          std::chrono::system_clock::now(), EXPERT_TABLE_ROWS, forced_hits);

    core::Json list = core::Json::array();
    // Only the newest plan can still be running, so this is set at most once and stays empty when
    // that plan has already hit.
    std::string running_codes;
    for (const auto& row : table) {
        std::string codes;
        for (const int code : row.codes) {
            codes += (codes.empty() ? "" : ",") + _padded_code(*lottery, code);
        }
        core::Json item = core::Json::object();
        item["startDrawIssue"] = world_.issue_of(row.start);
        // A plan spans three periods, so this 2 must follow PLAN_PERIODS in draw_world.cpp.
        item["endDrawIssue"] = world_.issue_of(row.start + 2);
        item["preDrawIssue"] = row.pre_period ? world_.issue_of(*row.pre_period) : std::string();
        item["result"] = !row.finished ? "" : row.hit_period > 0 ? "中" : "错";
        // A finished row gives the period that hit, 1 to 3; a running one gives the period it is
        // waiting for.
        item["rank"] = row.finished ? row.hit_period : row.rank;
        item["recommendCode"] = codes;
        if (!row.finished) {
            running_codes = codes;
        }
        list.push_back(std::move(item));
    }
    core::Json head = core::Json::object();
    head["userId"] = *user_id;
    // Names repeat by user id modulo the list size: with six names, id 14 gives index 2, the third
    // name.
    head["userName"] = EXPERT_NAMES[static_cast<std::size_t>(*user_id) % EXPERT_NAMES.size()];
    head["recommendCode"] = running_codes;
    core::Json data = core::Json::object();
    data["head"] = std::move(head);
    data["list"] = std::move(list);
    _send(res, _envelope(reply->business_code(), SUCCESS_MESSAGE, std::move(data)));
}

}  // namespace zelmoro::sandbox
