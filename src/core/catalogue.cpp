#include "core/catalogue.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "core/numbers.hpp"
#include "core/text.hpp"

namespace zelmoro::core {

// The catalogue is never destroyed: detached workers whose request is still waiting when
// main returns read it after static destruction has begun.
const std::vector<std::string>& POSITION_NAMES = *new const std::vector<std::string>{
    "冠军", "亚军", "季军", "第四名", "第五名", "第六名", "第七名", "第八名", "第九名", "第十名"};
const std::vector<std::string>& SSC_POSITION_NAMES =
    *new const std::vector<std::string>{"第一球", "第二球", "第三球", "第四球", "第五球"};

namespace {

// Fields not set here, such as the API paths and the code range, keep the defaults of
// LotteryDefinition.
LotteryDefinition racing(const char* code, const char* name, const char* platform_id,
                         std::vector<std::pair<std::string, int>> plans) {
    LotteryDefinition d;
    d.lot_code = code;
    d.name = name;
    d.platform_lottery_id = platform_id;
    d.expert_plans = std::move(plans);
    return d;
}

// Starts from a racing definition and overrides what differs. The lowest code of 0 matters beyond
// validation: ball_color_for() picks its colour table by it.
LotteryDefinition five_digit(const char* code, const char* name, const char* platform_id,
                             std::vector<std::pair<std::string, int>> plans) {
    LotteryDefinition d = racing(code, name, platform_id, std::move(plans));
    d.expert_group_code = 2;
    d.current_api_path = "/CQShiCai/getBaseCQShiCai.do";
    d.history_api_path = "/CQShiCai/getBaseCQShiCaiList.do";
    d.position_count = 5;
    d.code_min = 0;
    d.code_max = 9;
    d.position_names = SSC_POSITION_NAMES;
    return d;
}

const std::map<int, BallColor>& pk10_colors() {
    static const auto& colors = *new const std::map<int, BallColor>{
        {1, {"#f9d71c", "#333"}}, {2, {"#0074d9", "#fff"}}, {3, {"#555555", "#fff"}},
        {4, {"#ff851b", "#fff"}}, {5, {"#2ecc40", "#fff"}}, {6, {"#b10dc9", "#fff"}},
        {7, {"#aaaaaa", "#333"}}, {8, {"#ff4136", "#fff"}}, {9, {"#85144b", "#fff"}},
        {10, {"#01ff70", "#333"}}};
    return colors;
}

const std::map<int, BallColor>& ssc_colors() {
    static const auto& colors = *new const std::map<int, BallColor>{
        {0, {"#e74c3c", "#fff"}}, {1, {"#3498db", "#fff"}}, {2, {"#2ecc71", "#fff"}},
        {3, {"#9b59b6", "#fff"}}, {4, {"#f39c12", "#fff"}}, {5, {"#1abc9c", "#fff"}},
        {6, {"#34495e", "#fff"}}, {7, {"#e67e22", "#fff"}}, {8, {"#16a085", "#fff"}},
        {9, {"#c0392b", "#fff"}}};
    return colors;
}

// The environment is read on every call, and an empty variable counts as unset.
std::string origin_setting(const char* variable, const char* build_default) {
    const char* value = std::getenv(variable);
    return (value != nullptr && *value != '\0') ? std::string(value) : std::string(build_default);
}

// The number after "plan" orders plan keys; an empty or non-numeric remainder counts as 0.
long long plan_number(const std::string& key) {
    std::string rest = starts_with(key, "plan") ? key.substr(4) : key;
    if (rest.empty()) return 0;
    return parse_whole_number(rest).value_or(0);
}

// An exact key wins, then the plan with the lowest number, and null comes back only when the
// lottery has no plans. The pointer refers into the lottery's own list, so the lottery must
// outlive it.
const std::pair<std::string, int>* plan_for(std::string_view plan_key,
                                            const LotteryDefinition& lottery) {
    for (const auto& plan : lottery.expert_plans) {
        if (plan.first == plan_key) return &plan;
    }
    if (lottery.expert_plans.empty()) return nullptr;
    // Comparing numbers puts plan2 before plan10, which text order would reverse. On a tie the
    // earlier entry is taken.
    return &*std::min_element(
        lottery.expert_plans.begin(), lottery.expert_plans.end(),
        [](const auto& a, const auto& b) { return plan_number(a.first) < plan_number(b.first); });
}

}  // namespace

const std::vector<LotteryDefinition>& LOTTERIES() {
    static const auto& lotteries = *new const std::vector<LotteryDefinition>{
        racing("10037", "极速赛车", "PK10JSC", {{"plan1", 125}}),
        racing("10035", "极速飞艇", "LUCKYSB",
               {{"plan1", 116}, {"plan2", 103}, {"plan3", 119}, {"plan4", 110}}),
        racing("10057", "幸运飞艇", "XYFT",
               {{"plan1", 254}, {"plan2", 258}, {"plan3", 244}, {"plan4", 247}}),
        racing("10012", "澳洲幸运10", "AULUCKY10", {{"plan1", 59}, {"plan2", 45}}),
        five_digit("10010", "澳洲幸运5", "AULUCKY5", {{"plan1", 191}}),
        five_digit("10036", "极速时时彩", "SSCJSC",
                   {{"plan1", 232}, {"plan2", 234}, {"plan3", 224}}),
    };
    return lotteries;
}

const std::vector<std::pair<std::string, int>>& EXPERT_PLANS() {
    return get_lottery(DEFAULT_LOT_CODE).expert_plans;
}

std::string API_BASE() { return origin_setting("ZELMORO_API_BASE", ZELMORO_DEFAULT_API_BASE); }
std::string MEMBER_SITE_URL() {
    return origin_setting("ZELMORO_MEMBER_SITE_URL", ZELMORO_DEFAULT_MEMBER_SITE_URL);
}
std::string BET_SITE_URL() {
    return origin_setting("ZELMORO_BET_SITE_URL", ZELMORO_DEFAULT_BET_SITE_URL);
}
std::string CHAT_API_BASE() {
    return origin_setting("ZELMORO_CHAT_API_BASE", ZELMORO_DEFAULT_CHAT_API_BASE);
}

// Returns a copy the caller may change, unlike LOTTERIES().
std::vector<LotteryDefinition> list_lotteries() { return LOTTERIES(); }

// An unknown code yields the first lottery, so the caller can't tell it from a match; compare the
// lot_code of the result where that matters.
const LotteryDefinition& get_lottery(std::string_view lot_code) {
    for (const auto& lottery : LOTTERIES()) {
        if (lottery.lot_code == lot_code) return lottery;
    }
    return LOTTERIES().front();
}

const LotteryDefinition& get_lottery(long long lot_code) {
    return get_lottery(std::to_string(lot_code));
}

// Case is ignored, so "xyft" finds "XYFT". Unlike get_lottery(), an unknown id gives null and must
// be checked for.
const LotteryDefinition* get_lottery_by_platform_id(std::string_view platform_lottery_id) {
    const std::string wanted = to_upper_ascii(platform_lottery_id);
    for (const auto& lottery : LOTTERIES()) {
        if (to_upper_ascii(lottery.platform_lottery_id) == wanted) return &lottery;
    }
    return nullptr;
}

std::vector<std::string> position_names_for(std::string_view lot_code) {
    const auto& lottery = get_lottery(lot_code);
    // A lottery's own names win. Otherwise the racing names are cut to its position count, held at
    // the list's length so the copy can't run past the end.
    if (lottery.position_names) return *lottery.position_names;
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(lottery.position_count),
                                             POSITION_NAMES.size());
    return {POSITION_NAMES.begin(), POSITION_NAMES.begin() + static_cast<long>(count)};
}

BallColor ball_color_for(int number, std::string_view lot_code) {
    // The same number has a different colour in each table. A number outside the chosen one, such
    // as 0 in a racing lottery, gets neutral grey.
    const auto& table = get_lottery(lot_code).code_min == 0 ? ssc_colors() : pk10_colors();
    auto it = table.find(number);
    if (it == table.end()) return {"#bdc3c7", "#333"};
    return it->second;
}

int normalize_bet_position(const Json& position, std::string_view lot_code) {
    const auto& lottery = get_lottery(lot_code);
    // A value that can't be read as a whole number becomes position 1. The rest is held in range:
    // in a five-position lottery 7 becomes 5 and 0 becomes 1.
    const long long raw = json_to_whole(position).value_or(1);
    return static_cast<int>(std::clamp<long long>(raw, 1, lottery.position_count));
}

std::string expert_plan_label(std::string_view plan_key) {
    // A bare "plan" must be caught here, because the digit test below is true for an empty
    // remainder and would yield a label without a number.
    if (!starts_with(plan_key, "plan") || plan_key.size() == 4) return std::string(plan_key);
    const auto digits = plan_key.substr(4);
    const bool all_digits =
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!all_digits) return std::string(plan_key);
    // "plan3" becomes "计划3", while a key like "planA" has already been returned unchanged.
    return "计划" + std::string(digits);
}

// An unknown key takes the lottery's lowest plan: "plan9" for 10012 gives 59, the id of plan1. The
// result is 0 only for a lottery without plans.
int resolve_expert_user_id(std::string_view plan_key, std::string_view lot_code) {
    const auto* plan = plan_for(plan_key, get_lottery(lot_code));
    return plan ? plan->second : 0;
}

// Resolves exactly as resolve_expert_user_id() does, so a stored key that no longer exists turns
// into the plan whose id is really used. Without plans the key is returned as given.
std::string normalize_expert_plan(std::string_view plan_key, std::string_view lot_code) {
    const auto* plan = plan_for(plan_key, get_lottery(lot_code));
    return plan ? plan->first : std::string(plan_key);
}

std::string normalize_bet_strategy(std::string_view value) {
    // " AI " counts as "ai"; everything else, empty text included, means "expert".
    return to_lower_ascii(trim(value)) == "ai" ? "ai" : "expert";
}

// Position 3 with code 7 gives "B3_7".
std::string position_odds_key(int position, int code) {
    return "B" + std::to_string(position) + "_" + std::to_string(code);
}

Result<std::string> platform_position_game(int position, int max_position) {
    // Positions count from 1, and the caller supplies the upper bound, since it differs between
    // lotteries.
    if (position < 1 || position > max_position) {
        return Result<std::string>::failure("无效投注位置: " + std::to_string(position));
    }
    return Result<std::string>::success("B" + std::to_string(position));
}

std::vector<std::string> position_odds_key_candidates(int position, int code,
                                                      std::string_view lottery_id) {
    const std::string base = position_odds_key(position, code);
    const std::string upper_id = to_upper_ascii(lottery_id);
    const std::string ball = "BALL" + std::to_string(position) + "_" + std::to_string(code);
    // For position 1, code 5 and "xyft" the list is B1_5, b1_5, XYFTB1_5, XYFT_B1_5, BALL1_5,
    // XYFTBALL1_5. With an empty id some entries repeat, so the result is not a set of distinct
    // keys.
    return {base, to_lower_ascii(base), upper_id + base, upper_id + "_" + base,
            ball, upper_id + ball};
}

}  // namespace zelmoro::core
