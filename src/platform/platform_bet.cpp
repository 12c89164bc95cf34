// Bet placement of PlatformClient. The engine classifies a failure by words of its message, so
// the messages here are part of the contract.
#include "core/catalogue.hpp"
#include "core/text.hpp"
#include "platform/platform_client.hpp"

namespace zelmoro::platform {

using core::Json;

namespace {

PlaceBetResult _failure(std::string message, std::string draw_number = {}) {
    return {false, std::move(message), std::move(draw_number), std::nullopt};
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

std::pair<ResultTriple, std::string> PlatformClient::_retry_placebet_after_auth(
    const std::string& lottery, const std::string& draw_number, int position,
    const std::vector<int>& codes, double amount, bool ignore_odds_change) {
    _sync_session_tokens_from_jar();
    _ensure_member_path_cookies();
    (void)_recover_member_session(lottery);
    std::string draw = draw_number;
    if (const auto period = fetch_period(lottery, true)) draw = period->draw_number;
    auto body = build_placebet_payload(lottery, draw, position, codes, amount, std::nullopt);
    if (!body) return {ResultTriple{0, std::nullopt, body.error()}, draw};
    body.value()["ignore"] = ignore_odds_change;
    return {_post_member_api_json(PLACE_BET_PATH, body.value(), _player_referer(lottery)), draw};
}

PlaceBetResult PlatformClient::place_bet(const std::string& issue, int position,
                                         const std::vector<int>& codes, double amount,
                                         const std::string& lottery, bool ignore_odds_change) {
    if (!is_logged_in()) return _failure("未登录");
    if (codes.empty()) return _failure("投注号码为空");
    const auto* definition = core::get_lottery_by_platform_id(lottery);
    const int position_count = definition ? definition->position_count : 10;
    if (position < 1 || position > position_count) {
        return _failure("无效投注位置: " + std::to_string(position));
    }

    touch_session(lottery);
    if (_browser_active()) _sync_cookies_from_browser();
    _ensure_member_path_cookies();

    const auto ready = ensure_period_ready(lottery);
    if (!ready.ok) return _failure(ready.message);
    (void)fetch_odds(lottery, false, 3);

    const auto open = fetch_open_period(lottery, 3);
    if (!open) {
        const std::string hint = core::utf8_prefix(last_placebet_debug(), 80);
        return _failure("无法获取平台期号（" + (hint.empty() ? "平台期号暂不可用" : hint) + "）");
    }
    std::string draw = open->draw_number;
    if (const auto latest = _fetch_period_once(lottery, true)) {
        if (latest->status != core::PERIOD_STATUS_OPEN || latest->game_closed) {
            return _failure("平台当前期已封盘", draw);
        }
        draw = latest->draw_number;
    }

    auto body = build_placebet_payload(lottery, draw, position, codes, amount, std::nullopt);
    if (!body) return _failure(body.error(), draw);
    if (body->at("bets").empty()) return _failure("无有效投注项", draw);
    if (const auto missing = _first_item_without_odds(*body)) {
        return _failure(
            "缺少赔率(" + missing->first + "_" + missing->second + ")，请重新登录后重试", draw);
    }
    body.value()["ignore"] = ignore_odds_change;
    auto reply = _post_member_api_json(PLACE_BET_PATH, body.value(), _player_referer(lottery));
    _note_placebet_reply(reply);

    if (_is_auth_failure(reply.status, reply.payload)) {
        std::tie(reply, draw) =
            _retry_placebet_after_auth(lottery, draw, position, codes, amount, ignore_odds_change);
        _note_placebet_reply(reply);
        if (_is_auth_failure(reply.status, reply.payload)) {
            return _failure("会话已过期，请重新登录", draw);
        }
    }
    const std::string note = _issue_note(issue, draw);
    if (reply.status != 200) {
        if (_is_period_ended_error(reply.status, reply.payload, reply.text)) {
            return _failure("期间已结束（本期封盘）", draw);
        }
        return _failure("下注 HTTP " + std::to_string(reply.status) + ": " +
                            core::utf8_prefix(reply.text, 120) + note,
                        draw);
    }

    auto reading = _parse_placebet_response(reply.payload, reply.text);
    if (!reading.ok && _is_period_ended_error(reply.status, reply.payload, reply.text)) {
        return _failure("期间已结束（本期封盘）", draw);
    }
    const bool odds_changed =
        (reply.payload &&
         core::json_text_member(*reply.payload, "status").value_or("") == "odds_changed") ||
        reading.message.find("赔率") != std::string::npos;
    if (!reading.ok && !ignore_odds_change && odds_changed) {
        auto resent = place_bet(draw, position, codes, amount, lottery, true);
        if (resent.success) {
            resent.message += _issue_note(issue, resent.draw_number);
            return resent;
        }
        return _failure(resent.message + note, draw);
    }
    if (reading.ok) {
        (void)fetch_balance();
        (void)fetch_period(lottery, true);
    }
    return {reading.ok, reading.message + note, draw, std::move(reading.ids)};
}

}  // namespace zelmoro::platform
