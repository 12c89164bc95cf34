#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue.hpp"
#include "core/json_value.hpp"

namespace zelmoro::core {

// Text-valued enumerations: `value_of` is the exact text stored in files and compared against.
enum class BetMode { SIMULATE, REAL };
enum class BetStatus { PENDING, WON, LOST, FAILED };
enum class MartingaleStrategy { ON_LOSE, ON_WIN };
enum class BetStrategy { EXPERT, AI };

std::string_view value_of(BetMode mode);
std::string_view value_of(BetStatus status);
std::string_view value_of(MartingaleStrategy strategy);
std::string_view value_of(BetStrategy strategy);

std::string_view label_of(BetMode mode);
std::string_view label_of(MartingaleStrategy strategy);
std::string_view label_of(BetStrategy strategy);

std::optional<BetMode> bet_mode_from(std::string_view text);
std::optional<BetStatus> bet_status_from(std::string_view text);
std::optional<MartingaleStrategy> martingale_strategy_from(std::string_view text);
std::optional<BetStrategy> bet_strategy_from(std::string_view text);

struct DrawRecord {
    std::string issue;
    std::string open_time;
    std::vector<int> numbers;
    std::string raw_code;
    bool operator==(const DrawRecord&) const = default;
};

struct CurrentDraw {
    std::string lottery_name;
    std::string last_issue;
    std::string next_issue;
    std::string last_open_time;
    std::string next_open_time;
    std::vector<int> numbers;
    int draw_count = 0;
    int total_count = 0;
    std::string raw_code;
    bool operator==(const CurrentDraw&) const = default;
};

// A real bet that may have reached the platform and whose fate it has not told yet: written
// before the request leaves and kept until the platform can no longer take it.
struct UnconfirmedBet {
    // The draw feed's issue the bet was decided for; once the feed has moved past it, the
    // platform's period is closed.
    std::string feed_issue;
    // The platform balance read just before the send.
    std::optional<double> balance_before;
    // Looked at after the close, the balance could not tell: the person checks the platform,
    // and the record is left as it stands.
    bool ambiguous = false;
    bool operator==(const UnconfirmedBet&) const = default;
};

struct BetRecord {
    std::string id;
    std::string issue;
    std::string bet_time;
    int position = 1;
    std::string position_name;
    int code_count = 0;
    std::vector<int> codes;
    double unit_amount = 0.0;
    double amount = 0.0;
    double odds = 0.0;
    BetStatus status = BetStatus::PENDING;
    double win_amount = 0.0;
    double profit_loss = 0.0;
    std::string bet_mode = "simulate";
    std::string remark;
    // The lottery (lot_code) bet on; empty in older files, which read as the one selected now.
    std::string lottery;
    std::optional<UnconfirmedBet> unconfirmed;

    double effective_odds(double fallback = DEFAULT_ODDS) const;
    // True when the payout or the result changed.
    bool recalc_settlement(double fallback_odds = DEFAULT_ODDS);
    Json to_dict() const;
    static BetRecord from_dict(const Json& data);

    bool operator==(const BetRecord&) const = default;
};

// A day file's text for records in file order: the indented JSON array of their stored forms,
// byte for byte what dump_json_pretty writes of it, without building the array.
std::string day_file_text(std::span<const BetRecord> records);

// The order records were placed in, by (bet time, issue): the order statistics, curves and
// reports walk them in (a day file holds them newest first).
bool placed_before(const BetRecord& a, const BetRecord& b);

// Issues of one lottery share their leading digits (the day) and differ in their last: compared
// from the end, a look for one issue through a day of records mostly stops at the first digit.
inline bool same_issue(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

struct AppSettings {
    std::string bet_site_url = BET_SITE_URL();
    std::string platform_username;
    std::string platform_password;
    std::string platform_proxy = "http://127.0.0.1:8800";
    std::vector<double> martingale_amounts = {1, 2, 4, 8, 16};
    std::string martingale_strategy = "lose";
    double profit_target = 100.0;
    double loss_limit = 200.0;
    int bet_position = 1;
    int bet_code_count = 3;
    std::string bet_mode = "simulate";
    double simulate_balance = 10000.0;
    std::string lot_code = DEFAULT_LOT_CODE;
    std::string platform_lottery_id = PLATFORM_LOTTERY_ID;
    double default_odds = DEFAULT_ODDS;
    std::string bet_strategy = "expert";
    std::string expert_plan = "plan1";
    int expert_history_rows = 12;
    int expert_min_first_wins = 8;
    int ai_plan_code_count = 5;
    int ai_plan_periods = 3;
    std::string deepseek_api_key;
    double request_timeout = 10.0;
    int poll_interval_ms = 5000;
    std::string member_site_url;
    std::string member_token;
    std::string member_username;
    long long member_id = 0;
    std::string member_nickname;
    // Protections beside the daily targets; each is off at 0.
    int guard_loss_streak = 0;       // stop after this many lost periods in a row
    int guard_stake_cap = 0;         // never stake more than this per code in one period
    double guard_drawdown = 0.0;     // stop when the day's result falls this far below its peak
    int guard_cooldown_minutes = 0;  // after a guard's stop, no restart for this long unasked
    // Notices for the user's phone: "off", "wecom", "dingtalk", "feishu" or "webhook".
    std::string notify_channel = "off";
    std::string notify_url;     // carries the robot's key: protected in the file
    std::string notify_secret;  // the robot's signing secret: protected in the file
    bool notify_run = true;     // the run started and stopped
    bool notify_alarms = true;  // the watchdog's alarms and all-clears
    bool notify_summary = true;
    std::string notify_summary_time = "23:55";  // local HH:MM
    bool notify_real_bets = false;

    bool operator==(const AppSettings&) const = default;
};

}  // namespace zelmoro::core
