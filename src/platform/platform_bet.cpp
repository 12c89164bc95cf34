// Bet placement of PlatformClient. The person reads the messages (and their words are part of
// the contract); the engine acts on the failure kind beside them.
//
// The bet is the one request that must never go twice by accident: it is sent once, through
// the page or directly, never retried, resent or sent around the proxy after it may have left.
// Only a reply that plainly refused it (signed out, odds changed) lets a new one go. When no
// reply says what became of a bet that may have arrived, the answer says so and nothing more:
// a platform slow to process may still take it while its period is open, so only the engine,
// once the period has closed, can find it out.
#include <chrono>
#include <thread>

#include "core/catalogue.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "platform/bet_outcome.hpp"
#include "platform/browser/browser_session.hpp"
#include "platform/platform_client.hpp"

namespace zelmoro::platform {

using core::Json;

namespace {

PlaceBetResult _failure(std::string message, BetFailure kind, std::string draw_number = {},
                        SessionLoss loss = SessionLoss::NONE) {
    PlaceBetResult result;
    result.message = std::move(message);
    result.draw_number = std::move(draw_number);
    result.failure = kind;
    result.session_loss = loss;
    return result;
}

// Tells the user when the platform took the bet for another period than the draw feed named.
std::string _issue_note(const std::string& issue, const std::string& draw_number) {
    if (issue.empty() || issue == draw_number) return {};
    return "（开奖API " + issue + " → 平台 " + draw_number + "）";
}

std::optional<std::pair<std::string, std::string>> _first_item_without_odds(const Json& body) {
    for (const auto& item : body["bets"]) {
        if (item["odds"].get<double>() == 0.0) {
            return std::pair{item["game"].get<std::string>(), item["contents"].get<std::string>()};
        }
    }
    return std::nullopt;
}

// The odds the body carries for its first item; that is what the record keeps.
std::optional<double> _odds_of(const Json& body) {
    const auto& bets = body["bets"];
    if (bets.empty()) return std::nullopt;
    return bets.front()["odds"].get<double>();
}

bool _odds_changed(const ResultTriple& reply, const std::string& message) {
    const std::string status =
        reply.payload ? core::trim(core::json_text_member(*reply.payload, "status").value_or(""))
                      : std::string();
    return status == "odds_changed" || message.find("赔率") != std::string::npos;
}

// A bet goes only into the period it was decided for (`issue`); absent when `open` is that one
// or no period was named. A platform that numbers its periods its own way must at least still
// be in the period it was in when this bet began (`first_open`).
std::optional<PlaceBetResult> _refuse_other_period(const std::string& issue,
                                                   const std::string& first_open,
                                                   const std::string& open) {
    if (issue.empty()) return std::nullopt;
    switch (open_period_against(issue, open)) {
        case OpenPeriod::SAME:
            return std::nullopt;
        case OpenPeriod::NOT_YET:
            return _failure("平台尚未开放期号 " + issue + "（当前 " + open + "），未下注",
                            BetFailure::PLATFORM_PERIOD, issue);
        case OpenPeriod::UNRELATED:
            if (open == first_open) return std::nullopt;
            break;
        case OpenPeriod::PAST:
            break;
    }
    return _failure("平台已进入期号 " + open + "，期号 " + issue + " 未下注",
                    BetFailure::PERIOD_MOVED, issue);
}

// No reply at all to a request that may have arrived.
bool _unanswered(const SentRequest& sent) { return sent.reply.status == 0 && sent.may_have_left; }

}  // namespace

core::Result<Json> PlatformClient::build_placebet_payload(
    const std::string& lottery, const std::string& draw_number, int position,
    const std::vector<int>& codes, double unit_amount,
    const std::optional<OddsMap>& odds_map) const {
    OddsMap held;
    if (odds_map) {
        held = *odds_map;
    } else {
        const std::lock_guard state(_state_mutex);
        if (_odds_cache_serves(lottery)) held = _odds_cache;
    }
    return platform::build_placebet_payload(
        lottery, draw_number, position, codes, unit_amount, [&](const std::string& game, int code) {
            if (const auto it = held.find(game + "_" + std::to_string(code)); it != held.end()) {
                return it->second;
            }
            return peek_code_odds(position, code, lottery).value_or(0.0);
        });
}

void PlatformClient::_note_placebet_reply(const ResultTriple& reply) {
    auto text = reply_text_or_payload(reply, 500);
    const std::lock_guard state(_state_mutex);
    _last_placebet_debug = std::move(text);
}

PlatformClient::SentBet PlatformClient::_retry_placebet_after_auth(
    const std::string& issue, const std::string& lottery, const std::string& draw_number,
    int position, const std::vector<int>& codes, double amount, bool ignore_odds_change) {
    _sync_session_tokens_from_jar();
    _ensure_member_path_cookies();
    (void)_recover_member_session(lottery);
    SentBet bet;
    bet.draw_number = draw_number;
    if (const auto period = fetch_period(lottery, true)) bet.draw_number = period->draw_number;
    // Sent for no other period than the one the bet was decided for.
    if (_refuse_other_period(issue, draw_number, bet.draw_number)) return bet;
    auto body =
        build_placebet_payload(lottery, bet.draw_number, position, codes, amount, std::nullopt);
    if (!body) {
        bet.sent.reply = {0, std::nullopt, body.error()};
        return bet;
    }
    body.value()["ignore"] = ignore_odds_change;
    bet.odds_used = _odds_of(*body);
    bet.sent = _post_member_api_json(PLACE_BET_PATH, body.value(), _player_referer(lottery));
    return bet;
}

std::optional<double> PlatformClient::read_balance() {
    if (!is_logged_in()) return std::nullopt;
    if (auto read = _read_balance_now()) return read;
    if (!_browser_active()) return std::nullopt;
    // The browser may be what went away; the session's cookies still open the platform.
    const auto reply =
        _request("GET", ACCOUNT_BALANCE_PATH, std::nullopt, {}, {}, base_url() + "/player/index");
    return reply.status == 200 ? _extract_balance(reply.payload) : std::nullopt;
}

std::shared_ptr<void> PlatformClient::_bets_first() const {
    const auto session = _current_browser();
    return session ? session->put_bets_first() : nullptr;
}

PlaceBetResult PlatformClient::place_bet(const std::string& issue, int position,
                                         const std::vector<int>& codes, double amount,
                                         const std::string& lottery, bool ignore_odds_change) {
    if (!is_logged_in()) return _failure("未登录", BetFailure::SESSION, {}, SessionLoss::EXPIRED);
    if (codes.empty()) return _failure("投注号码为空", BetFailure::REJECTED);
    const auto* definition = core::get_lottery_by_platform_id(lottery);
    const int position_count = definition ? definition->position_count : 10;
    if (position < 1 || position > position_count) {
        return _failure("无效投注位置: " + std::to_string(position), BetFailure::REJECTED);
    }

    // A bet that is due never waits behind the window's keep-alive, balance or odds.
    const auto bets_first = _bets_first();
    touch_session(lottery);
    if (_browser_active()) _sync_cookies_from_browser();
    _ensure_member_path_cookies();

    const auto ready = ensure_period_ready(lottery);
    if (!ready.ok) return _failure(ready.message, BetFailure::SESSION, {}, ready.loss);
    (void)fetch_odds(lottery, false, 3);

    {
        // The hint below tells what this bet's own reads met, never an earlier bet's reply.
        const std::lock_guard state(_state_mutex);
        _last_placebet_debug.clear();
    }
    auto period_loss = SessionLoss::NONE;
    const auto open = fetch_open_period(lottery, 3, &period_loss);
    if (!open) {
        const std::string hint = core::utf8_prefix(last_placebet_debug(), 80);
        return _failure("无法获取平台期号（" + (hint.empty() ? "平台期号暂不可用" : hint) + "）",
                        BetFailure::PLATFORM_PERIOD, {}, period_loss);
    }
    std::string draw = open->draw_number;
    if (const auto latest = _fetch_period_once(lottery, true)) {
        if (latest->status != core::PERIOD_STATUS_OPEN || latest->game_closed) {
            return _failure("平台当前期已封盘", BetFailure::PERIOD_CLOSED, draw);
        }
        draw = latest->draw_number;
    }
    if (auto refused = _refuse_other_period(issue, open->draw_number, draw)) {
        return std::move(*refused);
    }

    auto body = build_placebet_payload(lottery, draw, position, codes, amount, std::nullopt);
    if (!body) return _failure(body.error(), BetFailure::REJECTED, draw);
    if (body->at("bets").empty()) return _failure("无有效投注项", BetFailure::REJECTED, draw);
    if (const auto missing = _first_item_without_odds(*body)) {
        return _failure(
            "缺少赔率(" + missing->first + "_" + missing->second + ")，请重新登录后重试",
            BetFailure::SESSION, draw);
    }
    body.value()["ignore"] = ignore_odds_change;

    SentBet bet;
    bet.draw_number = draw;
    bet.odds_used = _odds_of(*body);
    bet.sent = _post_member_api_json(PLACE_BET_PATH, body.value(), _player_referer(lottery));
    const bool sent = bet.sent.may_have_left || bet.sent.reply.status != 0;
    _note_placebet_reply(bet.sent.reply);

    // Every answer from here on says the request may have reached the platform.
    const auto answer = [&](PlaceBetResult result) {
        result.sent = result.sent || sent;
        if (!result.odds_used) result.odds_used = bet.odds_used;
        return result;
    };
    if (_is_auth_failure(bet.sent.reply.status, bet.sent.reply.payload)) {
        bet = _retry_placebet_after_auth(issue, lottery, draw, position, codes, amount,
                                         ignore_odds_change);
        if (auto refused = _refuse_other_period(issue, draw, bet.draw_number)) {
            return answer(std::move(*refused));
        }
        _note_placebet_reply(bet.sent.reply);
        if (_is_auth_failure(bet.sent.reply.status, bet.sent.reply.payload)) {
            return answer(_failure("会话已过期，请重新登录", BetFailure::SESSION, bet.draw_number,
                                   SessionLoss::EXPIRED));
        }
    }
    draw = bet.draw_number;
    const auto& reply = bet.sent.reply;
    const std::string note = _issue_note(issue, draw);
    if (reply.status != 200) {
        if (_is_period_ended_error(reply.status, reply.payload, reply.text)) {
            return answer(_failure("期间已结束（本期封盘）", BetFailure::PERIOD_CLOSED, draw));
        }
        const std::string message =
            "下注 HTTP " + std::to_string(reply.status) + ": " + reply_summary(reply, 120) + note;
        // No reply, or an error page that need not come from the platform itself.
        if (_unanswered(bet.sent) || reply.status >= 500) {
            return answer(_failure("结果未确认：" + message, BetFailure::OUTCOME_UNKNOWN, draw));
        }
        return answer(_failure(message, BetFailure::REJECTED, draw));
    }

    auto reading = _parse_placebet_response(reply.payload, reply.text);
    if (!reading.ok && _is_period_ended_error(reply.status, reply.payload, reply.text)) {
        return answer(_failure("期间已结束（本期封盘）", BetFailure::PERIOD_CLOSED, draw));
    }
    if (!reading.ok && !ignore_odds_change && _odds_changed(reply, reading.message)) {
        // Refused for its odds: the resend carries the platform's odds of now.
        {
            const std::lock_guard state(_state_mutex);
            _odds_fetched_at = 0.0;
        }
        auto resent = place_bet(draw, position, codes, amount, lottery, true);
        if (resent.success) {
            resent.message += _issue_note(issue, resent.draw_number);
            return answer(std::move(resent));
        }
        resent.message += note;
        resent.draw_number = draw;
        return answer(std::move(resent));
    }
    if (reading.ok) {
        (void)fetch_balance();
        (void)fetch_period(lottery, true);
        PlaceBetResult placed;
        placed.success = true;
        placed.message = reading.message + note;
        placed.draw_number = draw;
        placed.bet_ids = std::move(reading.ids);
        return answer(std::move(placed));
    }
    return answer(_failure(reading.message + note, kind_of_refusal(reading.message), draw));
}

}  // namespace zelmoro::platform
