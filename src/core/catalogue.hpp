#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_value.hpp"
#include "core/outcome.hpp"

namespace zelmoro::core {

// The member defaults describe a ten-position game with codes 1 to 10, so an entry for a game of
// another shape has to set the position count, code range and both paths together.
struct LotteryDefinition {
    std::string lot_code;
    std::string name;
    std::string platform_lottery_id;
    // Plan key -> the expert's user id, in table order.
    std::vector<std::pair<std::string, int>> expert_plans;
    int expert_group_code = 1;
    std::string current_api_path = "/pks/getLotteryPksInfo.do";
    std::string history_api_path = "/pks/getPksHistoryList.do";
    int position_count = 10;
    int code_min = 1;
    int code_max = 10;
    // Absent differs from an empty list, so test it before reading.
    std::optional<std::vector<std::string>> position_names;
};

struct BallColor {
    std::string background;
    std::string text;
    bool operator==(const BallColor&) const = default;
};

// These are plain pointers: == between two of them compares addresses, so wrap one in a
// std::string_view to compare text.
inline constexpr const char* APP_NAME = "Zelmoro";
inline constexpr const char* DEFAULT_LOT_CODE = "10037";
inline constexpr const char* LOT_CODE = "10037";
inline constexpr const char* LOTTERY_NAME = "极速赛车";
inline constexpr const char* PLATFORM_LOTTERY_ID = "PK10JSC";
// This path and HISTORY_PATH repeat the member defaults of LotteryDefinition; nothing ties them
// together, so a change to one needs the other.
inline constexpr const char* CURRENT_PATH = "/pks/getLotteryPksInfo.do";
inline constexpr const char* HISTORY_PATH = "/pks/getPksHistoryList.do";
inline constexpr const char* PLATFORM_LOTTERY_SUBGAME = "BALL";
inline constexpr const char* EXPERT_RESULT_WIN = "中";
inline constexpr const char* EXPERT_RESULT_ERROR = "错";
inline constexpr int PERIOD_STATUS_PRE = 0;
inline constexpr int PERIOD_STATUS_OPEN = 1;
inline constexpr int PERIOD_STATUS_CLOSE = 2;
// BetRecord::from_dict falls back on this for a won bet without usable odds: a stake of 10 per
// code then pays 98.
inline constexpr double DEFAULT_ODDS = 9.8;
inline constexpr int AI_HISTORY_MIN = 25;
inline constexpr int AI_HISTORY_MAX = 35;
inline constexpr int AI_HISTORY_DEFAULT = 30;
inline constexpr int AI_PLAN_HISTORY_MIN = 25;
inline constexpr int AI_PLAN_HISTORY_MAX = 35;
inline constexpr int AI_PLAN_HISTORY_DEFAULT = 30;

extern const std::vector<std::string>& POSITION_NAMES;
extern const std::vector<std::string>& SSC_POSITION_NAMES;

// Catalogue in offering order; keyed by lot_code.
const std::vector<LotteryDefinition>& LOTTERIES();
const std::vector<std::pair<std::string, int>>& EXPERT_PLANS();

// Service origins: build settings overridable by environment variables of the same names.
std::string API_BASE();
std::string MEMBER_SITE_URL();
std::string BET_SITE_URL();
std::string CHAT_API_BASE();

// Returns a copy that the caller may reorder or change without touching the catalogue.
std::vector<LotteryDefinition> list_lotteries();
// Unknown codes give the default lottery.
const LotteryDefinition& get_lottery(std::string_view lot_code);
const LotteryDefinition& get_lottery(long long lot_code);
const LotteryDefinition* get_lottery_by_platform_id(std::string_view platform_lottery_id);

std::vector<std::string> position_names_for(std::string_view lot_code);
BallColor ball_color_for(int number, std::string_view lot_code);

// A whole number, a real (truncated), numeric text, or anything else (-> 1); clamped to range.
int normalize_bet_position(const Json& position, std::string_view lot_code);

std::string expert_plan_label(std::string_view plan_key);
int resolve_expert_user_id(std::string_view plan_key, std::string_view lot_code);
std::string normalize_expert_plan(std::string_view plan_key, std::string_view lot_code);
std::string normalize_bet_strategy(std::string_view value);

std::string position_odds_key(int position, int code);
// "B{position}", or the failure "无效投注位置: {position}".
Result<std::string> platform_position_game(int position, int max_position = 10);
std::vector<std::string> position_odds_key_candidates(
    int position, int code, std::string_view lottery_id = PLATFORM_LOTTERY_ID);

}  // namespace zelmoro::core
