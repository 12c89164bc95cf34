// Periods, odds and balance of PlatformClient, each cached so frequent callers stay cheap.
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/catalogue.hpp"
#include "core/text.hpp"
#include "platform/platform_client.hpp"

namespace zelmoro::platform {

namespace {

void _pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Any non-empty payload passes, an array as well as an object, so callers still have to check the
// shape they read.
bool _good_object(const ResultTriple& reply) {
    return reply.status == 200 && reply.payload && !reply.payload->empty();
}

// The lottery an odds table is kept under; the default one when none is named.
std::string _odds_lottery_key(const std::string& lottery) {
    // Trimming and upper-casing make " abc " and "ABC" name the same table.
    const std::string key = core::to_upper_ascii(core::trim(lottery));
    return key.empty() ? std::string(core::PLATFORM_LOTTERY_ID) : key;
}

// The last `count` notes joined by a full-width semicolon.
std::string _last_notes(const std::vector<std::string>& notes, std::size_t count) {
    std::string joined;
    // The size test keeps the unsigned subtraction from wrapping: five notes with a count of 3
    // start at index 2, while two notes start at 0.
    const std::size_t first = notes.size() > count ? notes.size() - count : 0;
    for (std::size_t i = first; i < notes.size(); ++i) {
        if (!joined.empty()) joined += "；";
        joined += notes[i];
    }
    return joined;
}

}  // namespace

// ---- periods ----

std::optional<PlatformPeriod> PlatformClient::_fetch_period_once(const std::string& lottery,
                                                                 bool force, SessionLoss* why_not) {
    if (why_not) *why_not = SessionLoss::NONE;
    const double started = _now_seconds();
    const auto generation = _generation();
    double prepared_at = 0.0;
    {
        const std::lock_guard state(_state_mutex);
        const auto cached = _period_cache.find(lottery);
        if (!force && cached != _period_cache.end() &&
            started - _period_fetched_at[lottery] < PERIOD_CACHE_SECONDS) {
            return cached->second;
        }
        prepared_at = _odds_prepared_at;
    }
    if (_browser_active()) _sync_cookies_from_browser();
    _ensure_member_path_cookies();
    if (started - prepared_at >= ODDS_TTL_SECONDS) {
        _prepare_odds_session(lottery);
        const std::lock_guard state(_state_mutex);
        _odds_prepared_at = started;
    }

    const std::string referer = _player_referer(lottery);
    const QueryParams params = {{"lottery", lottery}};
    ResultTriple reply;
    for (int pass = 0; pass < 2; ++pass) {
        reply = _cookie_request("GET", PERIOD_PATH, params, std::nullopt, referer);
        if (!_good_object(reply)) reply = _member_request("GET", PERIOD_PATH, params, referer);
        if (_good_object(reply)) break;
        if (pass > 0 || !_is_auth_failure(reply.status, reply.payload)) break;
        (void)_recover_member_session(lottery);
    }
    if (!_good_object(reply)) {
        if (why_not) *why_not = _session_loss_of(reply);
        const std::lock_guard state(_state_mutex);
        _last_placebet_debug =
            "period HTTP " + std::to_string(reply.status) + ": " + reply_summary(reply, 160);
        return std::nullopt;
    }
    auto period = read_period(lottery, reply.payload);
    const std::lock_guard state(_state_mutex);
    if (period.draw_number.empty()) {
        _last_placebet_debug = "period 无 drawNumber: " + reply_summary(reply, 160);
        return std::nullopt;
    }
    if (_session_generation != generation) return period;
    _period_cache[lottery] = period;
    _period_fetched_at[lottery] = started;
    return period;
}

// Returns a fresh or briefly cached period, and after all attempts fail falls back on the one
// remembered at entry, however old it is. A caller that must not act on a stale period should use
// fetch_open_period.
std::optional<PlatformPeriod> PlatformClient::fetch_period(const std::string& lottery, bool force,
                                                           int max_attempts) {
    std::optional<PlatformPeriod> remembered;
    {
        const std::lock_guard state(_state_mutex);
        if (!_logged_in) return std::nullopt;
        if (const auto it = _period_cache.find(lottery); it != _period_cache.end()) {
            remembered = it->second;
        }
    }
    // At least one attempt is made even for zero or a negative count. With three attempts the
    // waits are 0.35 and 0.70 seconds.
    for (int k = 0; k < std::max(1, max_attempts); ++k) {
        if (k > 0) _pause(0.35 * k);
        if (auto period = _fetch_period_once(lottery, force || k > 0)) return period;
    }
    return remembered;
}

// Bypasses the cache on every attempt and has no remembered fallback, so a result was open when
// the platform answered. An empty result with why_not at NONE means the last attempt met no
// session loss, for instance because the period was closed.
std::optional<PlatformPeriod> PlatformClient::fetch_open_period(const std::string& lottery,
                                                                int max_attempts,
                                                                SessionLoss* why_not) {
    for (int k = 0; k < std::max(1, max_attempts); ++k) {
        if (k > 0) _pause(0.45);
        const auto period = _fetch_period_once(lottery, true, why_not);
        if (period && !period->game_closed && period->status == core::PERIOD_STATUS_OPEN) {
            return period;
        }
    }
    return std::nullopt;
}

// ---- odds ----

bool PlatformClient::_odds_cache_serves(const std::string& lottery) const {
    // Reads _odds_lottery without locking; fetch_odds and peek_code_odds call it with _state_mutex
    // held.
    return _odds_lottery_key(lottery) == _odds_lottery;
}

OddsMap PlatformClient::fetch_odds(const std::string& lottery, bool force, int max_attempts) {
    const double started = _now_seconds();
    const auto generation = _generation();
    // Another lottery's table is never answered: its keys look the same.
    const auto cached = [this, &lottery] {
        return _odds_cache_serves(lottery) ? _odds_cache : OddsMap{};
    };
    {
        const std::lock_guard state(_state_mutex);
        if (!_logged_in) return cached();
        if (!force && !_odds_cache.empty() && _odds_cache_serves(lottery) &&
            started - _odds_fetched_at < ODDS_TTL_SECONDS) {
            return _odds_cache;
        }
    }
    const std::string referer = _player_referer(lottery);
    const QueryParams params = {{"lottery", lottery}};
    std::vector<std::string> notes;
    for (int k = 0; k < std::max(1, max_attempts); ++k) {
        if (k > 0) _pause(0.35 * k);
        if (_browser_active()) _sync_cookies_from_browser();
        _ensure_member_path_cookies();
        double prepared_at = 0.0;
        {
            const std::lock_guard state(_state_mutex);
            prepared_at = _odds_prepared_at;
        }
        if (force || k > 0 || started - prepared_at >= ODDS_TTL_SECONDS) {
            _prepare_odds_session(lottery);
            const std::lock_guard state(_state_mutex);
            _odds_prepared_at = _now_seconds();
        }
        for (const bool member : {false, true}) {
            const std::string label = member ? "member+session" : "cookie";
            const auto reply =
                member ? _member_request("GET", ODDS_PATH, params, referer)
                       : _cookie_request("GET", ODDS_PATH, params, std::nullopt, referer);
            if (reply.status != 200) {
                notes.push_back(label + " HTTP " + std::to_string(reply.status) + ": " +
                                reply_summary(reply, 120));
                continue;
            }
            auto entries = _parse_odds_payload(reply.payload);
            if (entries.empty()) {
                notes.push_back(label + " 未解析赔率: " + reply_summary(reply, 200));
                continue;
            }
            const std::lock_guard state(_state_mutex);
            // Signed out while the table was on its way: it belongs to no session.
            if (_session_generation != generation) return {};
            _odds_cache.clear();
            _odds_order.clear();
            _odds_lottery = _odds_lottery_key(lottery);
            for (auto& [key, odds] : entries) {
                _odds_cache.emplace(key, odds);
                _odds_order.push_back(std::move(key));
            }
            _odds_fetched_at = _now_seconds();
            _last_odds_debug.clear();
            return _odds_cache;
        }
    }
    const std::lock_guard state(_state_mutex);
    if (_session_generation != generation) return {};
    _last_odds_debug = _last_notes(notes, 3);
    return cached();
}

// Looks only at the cached table, sends no request and does not check its age.
std::optional<double> PlatformClient::peek_code_odds(int position, int code,
                                                     const std::string& lottery) const {
    const auto candidates = core::position_odds_key_candidates(position, code, lottery);
    const std::string prefix = "B" + std::to_string(position) + "_";
    const std::string suffix = "_" + std::to_string(code);
    const std::lock_guard state(_state_mutex);
    if (!_logged_in || _odds_cache.empty() || !_odds_cache_serves(lottery)) return std::nullopt;
    for (const auto& key : candidates) {
        if (const auto it = _odds_cache.find(key); it != _odds_cache.end()) return it->second;
    }
    // Fallback for keys with something between position and code. For position 3 and code 7,
    // "B3_X_7" matches but "B3_17" does not, as it lacks the "_7" ending. Walking _odds_order
    // makes the earliest key of the reply win.
    for (const auto& key : _odds_order) {
        if (key.starts_with(prefix) && key.ends_with(suffix)) return _odds_cache.at(key);
    }
    return std::nullopt;
}

// ---- balance ----

std::optional<double> PlatformClient::fetch_balance() {
    if (!is_logged_in()) return std::nullopt;
    if (auto fresh = _read_balance_now()) return fresh;
    return balance();
}

std::optional<double> PlatformClient::_read_balance_now() {
    const auto generation = _generation();
    _ensure_member_path_cookies();
    const std::string referer = base_url() + "/player/index";
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(_clock->now().time_since_epoch())
            .count();
    const QueryParams user_info = {{"r", std::to_string(millis)}, {"isDesktop", "true"}};

    std::vector<std::string> notes;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string path = attempt < 2 ? ACCOUNT_BALANCE_PATH : USER_INFO_PATH;
        const auto reply =
            attempt == 0
                ? _cookie_request("GET", path, {}, std::nullopt, referer)
                : _member_request("GET", path, attempt == 2 ? user_info : QueryParams{}, referer);
        if (!_good_object(reply)) {
            notes.push_back(path + " -> HTTP " + std::to_string(reply.status));
            continue;
        }
        if (const auto found = _extract_balance(reply.payload)) {
            const std::lock_guard state(_state_mutex);
            // Signed out while the balance was on its way: nothing is shown of it.
            if (_session_generation != generation) return std::nullopt;
            _balance = found;
            _last_balance_debug.clear();
            return found;
        }
        notes.push_back(path + " -> 未识别余额字段: " + reply_summary(reply, 160));
    }
    const std::lock_guard state(_state_mutex);
    if (_session_generation != generation) return std::nullopt;
    _last_balance_debug = _last_notes(notes, 2);
    return std::nullopt;
}

}  // namespace zelmoro::platform
