#include "platform/platform_replies.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "core/catalogue.hpp"
#include "core/numbers.hpp"
#include "core/random.hpp"
#include "core/text.hpp"

namespace zelmoro::platform {

using core::Json;

// The order is the priority: when an object has both "balance" and "amount", the former is taken
// if it can be read.
const std::vector<std::string> _BALANCE_KEYS = {
    "balance",        "accountBalance", "availableBalance", "availableAmount",
    "lotteryBalance", "mainBalance",    "totalBalance",     "money",
    "credit",         "amount"};

namespace {

// The first of `keys` whose value is true, as text; empty when none is.
std::string _first_true_text(const Json& object, std::initializer_list<const char*> keys) {
    if (!object.is_object()) return {};
    for (const char* key : keys) {
        const auto it = object.find(key);
        if (it != object.end() && core::json_truthy(*it)) return core::json_as_text(*it);
    }
    return {};
}

// The pointer refers into the given object, so it is valid only while that object lives and is not
// changed.
const Json* _object_member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

// ---- odds ----

bool _digits(std::string_view text) {
    // The empty check is needed because all_of is true for an empty range. Taking each character
    // as unsigned keeps bytes above 127 from reaching isdigit as negative values.
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

// "B" digits "_" digits, any case.
bool _is_position_code_key(std::string_view key) {
    // The shortest match has four characters, such as "B1_2". "B_12" fails for want of a position,
    // and "B1_2_3" because everything after the first underscore must be digits.
    if (key.size() < 4 || (key[0] != 'B' && key[0] != 'b')) return false;
    const auto underscore = key.find('_');
    return underscore != std::string_view::npos && _digits(key.substr(1, underscore - 1)) &&
           _digits(key.substr(underscore + 1));
}

// "B" digits, any case.
bool _is_position_key(std::string_view key) {
    return key.size() >= 2 && (key[0] == 'B' || key[0] == 'b') && _digits(key.substr(1));
}

bool _has_digit(std::string_view key) {
    return std::any_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Zero and negative numbers count as no odds, so a placeholder 0 does not enter the table.
std::optional<double> _positive(const Json& value) {
    const auto number = _coerce_amount(value);
    if (number && *number > 0) return number;
    return std::nullopt;
}

// Accepts a bare number or numeric text, or else an object holding it. A member that is not
// positive does not end the search: {"odds": 0, "rate": 1.98} gives 1.98.
std::optional<double> _odds_value(const Json& value) {
    if (auto direct = _positive(value)) return direct;
    if (!value.is_object()) return std::nullopt;
    for (const char* key : {"odds", "value", "rate", "odd", "price", "displayOdds"}) {
        const auto it = value.find(key);
        if (it == value.end()) continue;
        if (auto odds = _positive(*it)) return odds;
    }
    return std::nullopt;
}

// Walks a JSON tree and flattens the odds it meets into key and value pairs, in the order of first
// appearance. Use one collector per tree: take() moves the entries out but leaves index_ with
// their old positions.
class OddsCollector {
public:
    void collect(const Json& node) {
        if (node.is_array()) {
            for (const auto& item : node) collect(item);
            return;
        }
        if (!node.is_object()) return;
        for (const auto& [key, value] : node.items()) {
            // These reply fields are not descended into either, even when one holds an object.
            if (_skipped(key)) continue;
            // A matching key without a readable price falls through, so an object below it is
            // still searched.
            if (_is_position_code_key(key)) {
                if (auto odds = _odds_value(value)) {
                    store(core::to_upper_ascii(key), *odds);
                    continue;
                }
            }
            // Nested tables become flat keys: {"b3": {"7": 9.8}} is stored as "B3_7" with 9.8.
            // Sub-values that give no odds are dropped, and the object is not searched any deeper.
            if (_is_position_key(key) && value.is_object()) {
                const std::string prefix = core::to_upper_ascii(key) + "_";
                for (const auto& [sub_key, sub_value] : value.items()) {
                    if (auto odds = _odds_value(sub_value)) store(prefix + sub_key, *odds);
                }
                continue;
            }
            // Other keys with a digit are stored exactly as written, without upper-casing. Keys
            // with no digit are never stored themselves, only searched below.
            if (_has_digit(key)) {
                if (auto odds = _odds_value(value)) {
                    store(key, *odds);
                    continue;
                }
            }
            if (value.is_object() || value.is_array()) collect(value);
        }
    }

    OddsEntries take() { return std::move(entries_); }

private:
    static bool _skipped(std::string_view key) {
        return key == "code" || key == "status" || key == "message" || key == "success" ||
               key == "httpStatus" || key == "statusCode";
    }

    void store(std::string key, double odds) {
        // The key is copied into the index, so it can still be moved into the entries afterwards.
        // A repeated key keeps its first place but takes the latest odds: 1.9 and then 2.0 leaves
        // one entry with 2.0.
        const auto [it, fresh] = index_.try_emplace(key, entries_.size());
        if (fresh) {
            entries_.emplace_back(std::move(key), odds);
        } else {
            entries_[it->second].second = odds;
        }
    }

    OddsEntries entries_;
    // Maps each key to its position in entries_; positions stay right because entries are only
    // appended, never erased.
    std::unordered_map<std::string, std::size_t> index_;
};

// ---- balance ----

std::optional<double> _first_balance_key(const Json& node) {
    if (!node.is_object()) return std::nullopt;
    for (const auto& key : _BALANCE_KEYS) {
        const auto it = node.find(key);
        if (it == node.end()) continue;
        // An unreadable value does not stop the search: {"balance": null, "money": "12.5"} gives
        // 12.5.
        if (auto amount = _coerce_amount(*it)) return amount;
    }
    return std::nullopt;
}

// The starting node has depth 0 and depth 6 is still read, so seven levels are searched at most.
constexpr int MAX_BALANCE_DEPTH = 6;

// Depth first, with a node's own keys before its children. A match deep inside an earlier child
// therefore wins over a shallow one in a later child.
std::optional<double> _find_balance_recursive(const Json& node, int depth) {
    if (depth > MAX_BALANCE_DEPTH) return std::nullopt;
    if (node.is_object()) {
        if (auto amount = _first_balance_key(node)) return amount;
        for (const auto& value : node) {
            if (auto amount = _find_balance_recursive(value, depth + 1)) return amount;
        }
    } else if (node.is_array()) {
        for (const auto& item : node) {
            if (auto amount = _find_balance_recursive(item, depth + 1)) return amount;
        }
    }
    return std::nullopt;
}

}  // namespace

// Adds https when neither scheme is present and drops trailing slashes, so a path can be appended
// with its own leading slash. Blank input stays empty rather than becoming a bare scheme.
std::string _normalize_url(std::string_view url) {
    std::string out = core::trim(url);
    if (out.empty()) return out;
    if (!out.starts_with("http://") && !out.starts_with("https://")) out.insert(0, "https://");
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

// Returns the lower-case host without user part, port or path, and an empty string when there is
// no "://". After the scheme, "name@Host:81/x" gives "host".
std::string host_of_url(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view rest = url.substr(scheme + 3);
    // The path is cut off before looking for '@', since one in a path or query would otherwise be
    // taken for the end of a user part.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    // A bracketed IPv6 host contains colons of its own, so it must be handled before the port is
    // cut at the first colon.
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        return core::to_lower_ascii(
            rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    return core::to_lower_ascii(rest.substr(0, rest.find(':')));
}

// The result has 13 characters: the fixed five, then eight picked from an alphabet of 62.
std::string generate_apuid() {
    static constexpr std::string_view ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string id = "sg282";
    for (int i = 0; i < 8; ++i) {
        id += ALPHABET[static_cast<std::size_t>(
            core::random_between(0, static_cast<long long>(ALPHABET.size()) - 1))];
    }
    return id;
}

// Valid JSON that is not an object, such as [1] or 5, is refused too, so callers can look up
// members directly.
std::optional<Json> _parse_json(std::string_view text) {
    auto parsed = core::parse_json(text);
    if (parsed && parsed->is_object()) return parsed;
    return std::nullopt;
}

// The raw text wins over the parsed payload; the result is empty when the reply has neither.
std::string reply_text_or_payload(const ResultTriple& reply, std::size_t limit) {
    if (!reply.text.empty()) return core::utf8_prefix(reply.text, limit);
    if (reply.payload) return core::utf8_prefix(core::json_as_text(*reply.payload), limit);
    return {};
}

namespace {

// A control character other than white space, or the mark of a byte that was not UTF-8.
bool _unreadable(std::string_view text) {
    if (!core::is_valid_utf8(text) || core::contains(text, "\xEF\xBF\xBD")) return true;
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f;
    });
}

// One line: every run of white space becomes one space.
std::string _one_line(std::string_view text) {
    std::string line;
    bool space = false;
    for (const char c : core::trim(text)) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = true;
            continue;
        }
        if (space) line.push_back(' ');
        space = false;
        line.push_back(c);
    }
    return line;
}

bool _is_web_page(std::string_view text) {
    const std::string head = core::to_lower_ascii(core::utf8_prefix(core::trim(text), 512));
    return core::starts_with(head, "<") &&
           core::contains_any(head, {"<html", "<!doctype", "<head", "<body", "<title"});
}

std::string _page_title(std::string_view page) {
    const std::string lowered = core::to_lower_ascii(page);
    const auto open = lowered.find("<title");
    const auto start = open == std::string::npos ? open : lowered.find('>', open);
    const auto end = start == std::string::npos ? start : lowered.find("</title", start);
    if (end == std::string::npos) return {};
    return _one_line(page.substr(start + 1, end - start - 1));
}

std::string _plain(std::string_view text, std::size_t limit) {
    if (_unreadable(text)) return "平台回复无法识别";
    return core::utf8_prefix(_one_line(text), limit);
}

}  // namespace

std::string reply_summary(std::string_view text, const std::optional<Json>& payload,
                          std::size_t limit) {
    if (payload && payload->is_object()) {
        const std::string message = core::trim(_first_true_text(*payload, {"message", "msg"}));
        if (!message.empty()) return _plain(message, limit);
        if (core::trim(text).empty()) return _plain(core::json_as_text(*payload), limit);
    }
    if (_is_web_page(text)) {
        const std::string title = _page_title(text);
        if (title.empty() || _unreadable(title)) return "平台返回了网页，而非数据";
        return "平台返回了网页「" + core::utf8_prefix(title, limit) + "」";
    }
    if (core::trim(text).empty()) return "回复为空";
    return _plain(text, limit);
}

std::string reply_summary(const ResultTriple& reply, std::size_t limit) {
    return reply_summary(reply.text, reply.payload, limit);
}

// The text is lower-cased before the search, so any phrase added to the list must be in lower
// case.
bool _is_proxy_connection_error(std::string_view raw) {
    const std::string lowered = core::to_lower_ascii(raw);
    return core::contains_any(
        lowered, {"10061", "connection refused", "actively refused", "拒绝", "无法连接",
                  "failed to establish a new connection", "no connection could be made"});
}

// Status 401 is enough alone; otherwise the body decides, even under HTTP 200. A message must
// mention login together with a word for "not yet" or "please": "请先登录" counts, "登录成功" does not.
bool _is_auth_failure(long status, const std::optional<Json>& payload) {
    if (status == 401) return true;
    if (!payload) return false;
    if (core::to_lower_ascii(core::json_text_member(*payload, "status").value_or("")) ==
        "unauthorized") {
        return true;
    }
    const std::string message = core::json_text_member(*payload, "message").value_or("");
    return core::contains(message, "登录") &&
           core::contains_any(message, {"还没有", "未", "请先", "请重新"});
}

// Commas are removed before parsing, so " 1,234.50 " gives 1234.5. Booleans, null, arrays and
// objects give nothing. Zero and negative amounts pass; callers that need more check it
// themselves.
std::optional<double> _coerce_amount(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    std::string text = core::trim(value.get_ref<const std::string&>());
    std::erase(text, ',');
    return core::parse_real(text);
}

// Returns a copy of the first wrapper that holds a draw number or status, or else the payload
// itself. A "result" object with neither is passed over, so {"result": {}, "data": {"drawNumber":
// "7"}} gives the "data" object. A missing or non-object payload becomes an empty object, which
// keeps later lookups valid.
Json _unwrap_payload_node(const std::optional<Json>& payload) {
    if (!payload || !payload->is_object()) return Json::object();
    for (const char* key : {"result", "data", "period"}) {
        const Json* node = _object_member(*payload, key);
        if (node && (node->contains("drawNumber") || node->contains("status") ||
                     node->contains("draw_number"))) {
            return *node;
        }
    }
    return *payload;
}

std::string period_draw_number(const std::optional<Json>& payload) {
    return core::trim(
        _first_true_text(_unwrap_payload_node(payload), {"drawNumber", "draw_number"}));
}

// Does not fail: missing fields leave an empty draw number, a status of -1 and an open game.
// Callers must check the draw number to know whether a period was read at all.
PlatformPeriod read_period(const std::string& lottery, const std::optional<Json>& payload) {
    const Json node = _unwrap_payload_node(payload);
    PlatformPeriod period;
    period.lottery = lottery;
    period.draw_number = core::trim(_first_true_text(node, {"drawNumber", "draw_number"}));
    const auto status = core::json_whole_member(node, "status");
    // Any whole number is the platform's status; one beyond what an int holds is none at all.
    period.status = status && *status >= std::numeric_limits<int>::min() &&
                            *status <= std::numeric_limits<int>::max()
                        ? static_cast<int>(*status)
                        : -1;
    // One true flag among the three names is enough to call the game closed.
    period.game_closed = !_first_true_text(node, {"gameIsClose", "gameClosed", "isClose"}).empty();
    return period;
}

// Tries the whole payload first, then the wrapper members. The wrappers matter when one holds JSON
// as text, which the collector cannot see into until it is parsed here.
OddsEntries _parse_odds_payload(const std::optional<Json>& payload) {
    if (!payload || !payload->is_object()) return {};
    std::vector<Json> parsed_texts;
    // The four places match the four keys below, so push_back never reallocates and the pointers
    // stay valid. Adding a key means raising this number.
    parsed_texts.reserve(4);  // candidates point into it
    std::vector<const Json*> candidates = {&*payload};
    for (const char* key : {"result", "data", "odds", "content"}) {
        const auto it = payload->find(key);
        if (it == payload->end()) continue;
        if (it->is_object()) {
            candidates.push_back(&*it);
        } else if (it->is_string()) {
            const std::string text = core::trim(it->get_ref<const std::string&>());
            if (!text.starts_with('{')) continue;
            if (auto inner = _parse_json(text)) {
                parsed_texts.push_back(std::move(*inner));
                candidates.push_back(&parsed_texts.back());
            }
        }
    }
    // The first candidate that yields odds is returned alone; tables from several candidates are
    // not merged.
    for (const Json* candidate : candidates) {
        OddsCollector collector;
        collector.collect(*candidate);
        auto entries = collector.take();
        if (!entries.empty()) return entries;
    }
    return {};
}

// Searches from the most specific place to the least: known objects first, then a bare "result"
// value, then any nested place. Changing this order can change which figure is reported when a
// reply holds several amounts.
std::optional<double> _extract_balance(const std::optional<Json>& payload) {
    if (!payload || !payload->is_object()) return std::nullopt;
    std::vector<const Json*> nodes = {&*payload};
    const Json* data = _object_member(*payload, "data");
    if (data) nodes.push_back(data);
    const Json* result = _object_member(*payload, "result");
    // A "result" inside "data" is used only when the top level has no "result" object.
    if (!result && data) result = _object_member(*data, "result");
    if (result) nodes.push_back(result);

    for (const Json* node : nodes) {
        // An "account" object is read before the node's own keys, so its balance wins over an
        // "amount" beside it.
        if (const Json* account = _object_member(*node, "account")) {
            if (auto amount = _first_balance_key(*account)) return amount;
        }
        if (auto amount = _first_balance_key(*node)) return amount;
        for (const char* key : {"user", "member", "accountInfo", "wallet"}) {
            if (const Json* inner = _object_member(*node, key)) {
                if (auto amount = _first_balance_key(*inner)) return amount;
            }
        }
    }
    // Handles a reply whose "result" is itself the figure: {"result": "1,200.5"} gives 1200.5.
    if (const auto it = payload->find("result");
        it != payload->end() && (it->is_number() || it->is_string())) {
        if (auto amount = _coerce_amount(*it)) return amount;
    }
    // Kept for last because it accepts the first balance key at any depth, which may be an
    // "amount" inside some list entry.
    for (const Json* node : nodes) {
        if (auto amount = _find_balance_recursive(*node, 0)) return amount;
    }
    return std::nullopt;
}

// Builds one bet item per accepted code, all for the same position. unit_amount is the stake of
// each item, not the total: three codes at 2 make three items of 2.
core::Result<Json> build_placebet_payload(
    const std::string& lottery, const std::string& draw_number, int position,
    const std::vector<int>& codes, double unit_amount,
    const std::function<double(const std::string& game, int code)>& odds_of) {
    int position_count = 10;
    int code_min = 1;
    int code_max = 10;
    // An unknown lottery keeps the defaults above: ten positions and codes 1 to 10.
    if (const auto* definition = core::get_lottery_by_platform_id(lottery)) {
        position_count = definition->position_count;
        code_min = definition->code_min;
        code_max = definition->code_max;
    }
    auto game = core::platform_position_game(position, position_count);
    // A position that has no game fails here, before any odds are asked for.
    if (!game) return core::Result<Json>::failure(game.error());

    Json bets = Json::array();
    for (const int code : codes) {
        // Codes out of range are dropped without an error: with 1 to 10, the codes 0, 5 and 11
        // leave one bet on 5. If none remain, the call still succeeds with an empty "bets" list.
        // Repeated codes are kept as separate bets.
        if (code < code_min || code > code_max) continue;
        Json item = Json::object();
        item["subGame"] = core::PLATFORM_LOTTERY_SUBGAME;
        item["game"] = *game;
        item["contents"] = std::to_string(code);
        item["odds"] = odds_of(*game, code);
        item["amount"] = unit_amount;
        item["selectionStatus"] = true;
        bets.push_back(std::move(item));
    }
    Json body = Json::object();
    body["drawNumber"] = draw_number;
    body["lottery"] = lottery;
    body["bets"] = std::move(bets);
    body["ignore"] = false;
    return core::Result<Json>::success(std::move(body));
}

PlacebetReading _parse_placebet_response(const std::optional<Json>& payload, std::string_view raw) {
    if (!payload || !payload->is_object() || payload->empty()) {
        return {false, raw.empty() ? "下注响应为空" : reply_summary(raw, std::nullopt, 200),
                std::nullopt};
    }
    const std::string status = core::trim(core::json_text_member(*payload, "status").value_or(""));
    const std::string message = core::trim(_first_true_text(*payload, {"message", "msg"}));
    if (status == "odds_changed") {
        return {false, message.empty() ? "赔率已变动，请重试" : message, std::nullopt};
    }

    Json node = _unwrap_payload_node(payload);
    // A `result` that is not an object stands for the ids, so a null one leaves no ids at all.
    if (const auto it = payload->find("result"); it != payload->end()) {
        if (it->is_object()) {
            for (const auto& [key, value] : it->items()) node[key] = value;
        } else {
            node["ids"] = *it;
        }
    }
    // An empty list names no bet: the platform took nothing.
    if (const auto ids = node.find("ids"); ids != node.end() && ids->is_array() && !ids->empty()) {
        std::vector<std::string> texts;
        for (const auto& id : *ids) texts.push_back(core::json_as_text(id));
        std::string text =
            message.empty() ? "下注成功(" + std::to_string(texts.size()) + "注)" : message;
        return {true, std::move(text), std::move(texts)};
    }
    const std::string lowered = core::to_lower_ascii(status);
    const auto success = payload->find("success");
    if ((success != payload->end() && success->is_boolean() && success->get<bool>()) ||
        lowered == "1" || lowered == "ok" || lowered == "success") {
        return {true, message.empty() ? "下注成功" : message, std::nullopt};
    }
    if (!message.empty()) return {false, reply_summary(message, std::nullopt, 200), std::nullopt};
    return {false, reply_summary(raw, payload, 200), std::nullopt};
}

OpenPeriod open_period_against(std::string_view decided, std::string_view open) {
    if (decided == open) return OpenPeriod::SAME;
    // The digits of a number written with separators ("20270103-0123"); empty for any other text.
    const auto digits_of = [](std::string_view text) {
        std::string digits;
        for (const char c : text) {
            if (c >= '0' && c <= '9') {
                digits.push_back(c);
            } else if (c != '-' && c != '_') {
                return std::string();
            }
        }
        return digits;
    };
    const std::string a = digits_of(decided);
    const std::string b = digits_of(open);
    if (a.empty() || a.size() != b.size()) return OpenPeriod::UNRELATED;
    if (a == b) return OpenPeriod::SAME;
    return b < a ? OpenPeriod::NOT_YET : OpenPeriod::PAST;
}

// HTTP 406 settles it alone. Otherwise the parsed message and status are checked, and then the raw
// text, which also serves when the body could not be parsed.
bool _is_period_ended_error(long status, const std::optional<Json>& payload, std::string_view raw) {
    if (status == 406) return true;
    if (payload && payload->is_object()) {
        const std::string message = _first_true_text(*payload, {"message", "msg"});
        if (core::contains_any(message, {"期间结束", "已封盘"})) return true;
        // Both parts are required here: a "validation_fail" status must come with a status code
        // containing "406".
        if (core::json_text_member(*payload, "status").value_or("") == "validation_fail" &&
            core::contains(core::json_text_member(*payload, "statusCode").value_or(""), "406")) {
            return true;
        }
    }
    return core::contains_any(raw, {"期间结束", "已封盘", "validation_fail"});
}

}  // namespace zelmoro::platform
