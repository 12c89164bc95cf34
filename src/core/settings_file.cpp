#include "core/settings_file.hpp"

#include <algorithm>
#include <cmath>

#include "core/app_paths.hpp"
#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/secret_protection.hpp"
#include "core/text.hpp"

namespace zelmoro::core {
namespace {

namespace fs = std::filesystem;

constexpr const char* CONFIG_FILE_NAME = "config.json";

// Wrong-typed values fall back to the key's default.
std::string read_text(const Json& obj, const char* key, const std::string& fallback) {
    return json_text_member(obj, key).value_or(fallback);
}

long long read_whole(const Json& obj, const char* key, long long fallback) {
    return json_whole_member(obj, key).value_or(fallback);
}

double read_real(const Json& obj, const char* key, double fallback) {
    const auto v = json_real_member(obj, key);
    // A number that is not finite counts as missing, so limits and amounts read here can be
    // compared and added normally.
    return v && std::isfinite(*v) ? *v : fallback;
}

// Clamps while the value is still 64 bits wide. With limits 1 and 10, 4294967297 becomes 10;
// narrowing first would wrap it to 1.
int clamp_int(long long value, int low, int high) {
    return static_cast<int>(std::clamp<long long>(value, low, high));
}

// Only makes the value fit an int; it sets no sensible range, so zero and negative numbers pass.
int to_int(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// A stake of nothing or less is no stake (a negative one would turn losses into profits): such
// a ladder reads as the default, like any other it cannot hold.
std::vector<double> read_amounts(const Json& obj, const std::vector<double>& fallback) {
    auto it = obj.find("martingale_amounts");
    if (it == obj.end() || !it->is_array() || it->empty()) return fallback;
    std::vector<double> amounts;
    for (const auto& element : *it) {
        const auto v = json_to_real(element);
        if (!v) return fallback;
        const double amount = round_half_even(*v);
        if (!ladder_holds(amount)) return fallback;
        amounts.push_back(amount);
    }
    return amounts;
}

// No interval at all would spin the poll loop, and a negative one ends it.
int read_poll_interval(const Json& obj, int fallback) {
    const int interval = to_int(read_whole(obj, "poll_interval_ms", fallback));
    return interval > 0 ? interval : fallback;
}

// Outside this span a request either cannot succeed or would hang for good.
constexpr double MIN_REQUEST_TIMEOUT_S = 0.1;
constexpr double MAX_REQUEST_TIMEOUT_S = 600.0;

double read_request_timeout(const Json& obj, double fallback) {
    const double timeout = read_real(obj, "request_timeout", fallback);
    return timeout >= MIN_REQUEST_TIMEOUT_S && timeout <= MAX_REQUEST_TIMEOUT_S ? timeout
                                                                                : fallback;
}

// The count key wins whenever it is present, even with a wrong type, which gives 3. Only without
// it does the length of the older bet_codes list decide: five entries give 5, an empty list 3,
// twelve are cut to 10.
int read_bet_code_count(const Json& obj) {
    long long count = 3;
    if (obj.contains("bet_code_count")) {
        count = read_whole(obj, "bet_code_count", 3);
    } else if (auto legacy = obj.find("bet_codes"); legacy != obj.end()) {
        count = legacy->is_array() && !legacy->empty() ? static_cast<long long>(legacy->size()) : 3;
    }
    return clamp_int(count, 1, 10);
}

bool read_flag(const Json& obj, const char* key, bool fallback) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string read_secret(const Json& obj, const char* key, const SecretProtector& protector) {
    return protector.unprotect(read_text(obj, key, ""));
}

Result<std::string> protect_secret(const std::string& plain, const SecretProtector& protector) {
    // An empty secret needs no key, so settings without secrets can be saved even when the key
    // file is unavailable.
    if (plain.empty()) return Result<std::string>::success("");
    auto sealed = protector.protect(plain);
    if (!sealed) return Result<std::string>::failure("无法加密保存敏感设置：密钥文件不可用");
    return Result<std::string>::success(*sealed);
}

}  // namespace

AppSettings settings_from_json(const Json& obj) {
    const AppSettings defaults;
    const SecretProtector protector;
    AppSettings s;
    s.lot_code = get_lottery(read_text(obj, "lot_code", defaults.lot_code)).lot_code;
    const auto& lottery = get_lottery(s.lot_code);

    s.bet_site_url = trim(read_text(obj, "bet_site_url", defaults.bet_site_url));
    s.platform_username = trim(read_text(obj, "platform_username", ""));
    // Kept as typed: blanks at either end may belong to the password.
    s.platform_password = read_secret(obj, "platform_password", protector);
    s.platform_proxy = trim(read_text(obj, "platform_proxy", defaults.platform_proxy));
    s.martingale_amounts = read_amounts(obj, defaults.martingale_amounts);
    s.martingale_strategy = read_text(obj, "martingale_strategy", defaults.martingale_strategy);
    s.profit_target = read_real(obj, "profit_target", defaults.profit_target);
    s.loss_limit = std::fabs(read_real(obj, "loss_limit", defaults.loss_limit));
    const auto position_it = obj.find("bet_position");
    s.bet_position =
        normalize_bet_position(position_it != obj.end() ? *position_it : Json(1), s.lot_code);
    s.bet_code_count = read_bet_code_count(obj);
    s.bet_mode = read_text(obj, "bet_mode", defaults.bet_mode);
    s.simulate_balance = read_real(obj, "simulate_balance", defaults.simulate_balance);
    s.platform_lottery_id =
        trim(read_text(obj, "platform_lottery_id", lottery.platform_lottery_id));
    s.default_odds = read_real(obj, "default_odds", defaults.default_odds);
    s.bet_strategy = normalize_bet_strategy(read_text(obj, "bet_strategy", defaults.bet_strategy));
    std::string plan = trim(read_text(obj, "expert_plan", defaults.expert_plan));
    if (plan.empty()) plan = "plan1";
    s.expert_plan = normalize_expert_plan(plan, s.lot_code);
    s.expert_history_rows = to_int(read_whole(obj, "expert_history_rows", 12));
    s.expert_min_first_wins = to_int(read_whole(obj, "expert_min_first_wins", 8));
    s.ai_plan_code_count = clamp_int(read_whole(obj, "ai_plan_code_count", 5), 1, 10);
    s.ai_plan_periods = clamp_int(read_whole(obj, "ai_plan_periods", 3), 1, 10);
    s.deepseek_api_key = trim(read_text(obj, "deepseek_api_key", ""));
    s.request_timeout = read_request_timeout(obj, defaults.request_timeout);
    s.poll_interval_ms = read_poll_interval(obj, defaults.poll_interval_ms);
    s.member_site_url = trim(read_text(obj, "member_site_url", ""));
    if (s.member_site_url.empty()) s.member_site_url = MEMBER_SITE_URL();
    s.member_token = trim(read_secret(obj, "member_token", protector));
    s.member_username = trim(read_text(obj, "member_username", ""));
    s.member_id = read_whole(obj, "member_id", 0);
    s.member_nickname = trim(read_text(obj, "member_nickname", ""));
    // Files written before the protections existed lack these keys: the guards stay off.
    s.guard_loss_streak = clamp_int(read_whole(obj, "guard_loss_streak", 0), 0, INT32_MAX);
    s.guard_stake_cap = clamp_int(read_whole(obj, "guard_stake_cap", 0), 0, INT32_MAX);
    s.guard_drawdown = std::max(0.0, read_real(obj, "guard_drawdown", 0.0));
    s.guard_cooldown_minutes =
        clamp_int(read_whole(obj, "guard_cooldown_minutes", 0), 0, INT32_MAX);
    s.notify_channel = trim(read_text(obj, "notify_channel", defaults.notify_channel));
    s.notify_url = trim(read_secret(obj, "notify_url", protector));
    s.notify_secret = trim(read_secret(obj, "notify_secret", protector));
    s.notify_run = read_flag(obj, "notify_run", defaults.notify_run);
    s.notify_alarms = read_flag(obj, "notify_alarms", defaults.notify_alarms);
    s.notify_summary = read_flag(obj, "notify_summary", defaults.notify_summary);
    const std::string summary_time = trim(read_text(obj, "notify_summary_time", ""));
    s.notify_summary_time =
        is_time_of_day(summary_time) ? summary_time : defaults.notify_summary_time;
    s.notify_real_bets = read_flag(obj, "notify_real_bets", defaults.notify_real_bets);
    return s;
}

AppSettings load_settings() {
    const auto path = get_config_dir() / CONFIG_FILE_NAME;
    std::error_code ec;
    // Only a missing file leads to the example. One that exists but cannot be read or parsed gives
    // plain defaults and is left untouched here.
    if (!fs::exists(path, ec)) {
        auto example_text = read_file(get_config_example_path());
        if (!example_text) return AppSettings{};
        // A failed copy still leaves the example's settings to read.
        (void)write_file_atomically(path, *example_text);
        const auto parsed = parse_json(*example_text);
        return parsed && parsed->is_object() ? settings_from_json(*parsed) : AppSettings{};
    }
    const auto text = read_file(path);
    if (!text) return AppSettings{};
    const auto parsed = parse_json(*text);
    if (!parsed || !parsed->is_object()) return AppSettings{};
    return settings_from_json(*parsed);
}

Outcome save_settings(const AppSettings& s) {
    const SecretProtector protector;
    const auto password = protect_secret(s.platform_password, protector);
    if (!password) return Outcome::failure(password.error());
    const auto token = protect_secret(s.member_token, protector);
    if (!token) return Outcome::failure(token.error());
    const auto notify_url = protect_secret(s.notify_url, protector);
    if (!notify_url) return Outcome::failure(notify_url.error());
    const auto notify_secret = protect_secret(s.notify_secret, protector);
    if (!notify_secret) return Outcome::failure(notify_secret.error());

    Json amounts = Json::array();
    for (double amount : s.martingale_amounts) {
        amounts.push_back(static_cast<long long>(round_half_even(amount)));
    }
    Json obj = Json::object();
    obj["bet_site_url"] = s.bet_site_url;
    obj["platform_username"] = s.platform_username;
    obj["platform_password"] = password.value();
    obj["platform_proxy"] = s.platform_proxy;
    obj["martingale_amounts"] = amounts;
    obj["martingale_strategy"] = s.martingale_strategy;
    obj["profit_target"] = s.profit_target;
    obj["loss_limit"] = s.loss_limit;
    obj["bet_position"] = s.bet_position;
    obj["bet_code_count"] = s.bet_code_count;
    obj["bet_mode"] = s.bet_mode;
    obj["simulate_balance"] = s.simulate_balance;
    obj["lot_code"] = s.lot_code;
    obj["platform_lottery_id"] = s.platform_lottery_id;
    obj["default_odds"] = s.default_odds;
    obj["bet_strategy"] = s.bet_strategy;
    obj["expert_plan"] = s.expert_plan;
    obj["expert_history_rows"] = s.expert_history_rows;
    obj["expert_min_first_wins"] = s.expert_min_first_wins;
    obj["ai_plan_code_count"] = s.ai_plan_code_count;
    obj["ai_plan_periods"] = s.ai_plan_periods;
    obj["deepseek_api_key"] = "";
    obj["request_timeout"] = s.request_timeout;
    obj["poll_interval_ms"] = s.poll_interval_ms;
    obj["member_site_url"] = s.member_site_url;
    obj["member_token"] = token.value();
    obj["member_username"] = s.member_username;
    obj["member_id"] = s.member_id;
    obj["member_nickname"] = s.member_nickname;
    obj["guard_loss_streak"] = s.guard_loss_streak;
    obj["guard_stake_cap"] = s.guard_stake_cap;
    obj["guard_drawdown"] = s.guard_drawdown;
    obj["guard_cooldown_minutes"] = s.guard_cooldown_minutes;
    obj["notify_channel"] = s.notify_channel;
    obj["notify_url"] = notify_url.value();
    obj["notify_secret"] = notify_secret.value();
    obj["notify_run"] = s.notify_run;
    obj["notify_alarms"] = s.notify_alarms;
    obj["notify_summary"] = s.notify_summary;
    obj["notify_summary_time"] = s.notify_summary_time;
    obj["notify_real_bets"] = s.notify_real_bets;
    const auto path = get_config_dir() / CONFIG_FILE_NAME;
    // A file that read as defaults is kept before the user's settings replace it.
    const auto is_object = [](std::string_view text) {
        const auto parsed = parse_json(text);
        return parsed && parsed->is_object();
    };
    if (auto kept = keep_unreadable_copy(path, is_object, SystemClock().now()); !kept) {
        return kept;
    }
    return write_file_atomically(path, dump_json_pretty(obj));
}

// Accepts null for a caller without settings. A blank address also gives the default site,
// matching what loading does.
std::string resolve_member_site_url(const AppSettings* settings) {
    if (settings == nullptr) return MEMBER_SITE_URL();
    const std::string url = trim(settings->member_site_url);
    return url.empty() ? MEMBER_SITE_URL() : url;
}

bool ladder_holds(double stake) { return stake > 0 && stake <= MAX_LADDER_STAKE; }

// Rounds the same way as loading and saving, so the text shows the amounts as stored: 10, 20 and
// 40 give "10,20,40", and an empty list gives empty text.
std::string format_martingale_amounts(const std::vector<double>& amounts) {
    std::string out;
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        if (i > 0) out += ",";
        out += std::to_string(static_cast<long long>(round_half_even(amounts[i])));
    }
    return out;
}

}  // namespace zelmoro::core
