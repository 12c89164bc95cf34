#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_value.hpp"
#include "core/outcome.hpp"
#include "platform/platform_surface.hpp"
#include "platform/result_triple.hpp"

// Readers of the betting platform's replies and the pure rules of its requests. The platform's
// replies are not uniform, so each reader searches several places in a fixed order.
namespace zelmoro::platform {

// Odds entries in the order the reply gave them; a key seen again keeps its first place.
using OddsEntries = std::vector<std::pair<std::string, double>>;

// Field names that may hold a balance, in priority order.
extern const std::vector<std::string> _BALANCE_KEYS;

// Trimmed; "https://" in front when no scheme is given; trailing "/" removed; empty stays empty.
std::string _normalize_url(std::string_view url);
// "http://h:1/x" -> "h"; empty when the address has no host.
std::string host_of_url(std::string_view url);

// "sg282" and 8 random letters or digits.
std::string generate_apuid();

// The reply text parsed as JSON when it is an object; absent otherwise.
std::optional<core::Json> _parse_json(std::string_view text);
// The payload's own text, else the payload's text form; cut to `limit` characters.
std::string reply_text_or_payload(const ResultTriple& reply, std::size_t limit);
// What a reply said, in one short plain line for a person (its words cut to `limit`): a JSON
// reply's own message, else its text; a web page or unreadable bytes named as such, never
// shown; any other text with its white space folded.
std::string reply_summary(std::string_view text, const std::optional<core::Json>& payload,
                          std::size_t limit);
std::string reply_summary(const ResultTriple& reply, std::size_t limit);

// The error text of an exchange without a reply shows that the proxy refused the connection.
bool _is_proxy_connection_error(std::string_view raw);
bool _is_auth_failure(long status, const std::optional<core::Json>& payload);

// A number, or text holding one (commas dropped); absent for anything else, booleans included.
std::optional<double> _coerce_amount(const core::Json& value);

// The node of a period reply: the first of `result`, `data`, `period` that is an object with a
// drawNumber, status or draw_number; else the payload itself; an empty object for a non-object.
core::Json _unwrap_payload_node(const std::optional<core::Json>& payload);
// The period node's draw number, trimmed; empty when it has none.
std::string period_draw_number(const std::optional<core::Json>& payload);
// The period a reply describes; its draw number may be empty.
PlatformPeriod read_period(const std::string& lottery, const std::optional<core::Json>& payload);

OddsEntries _parse_odds_payload(const std::optional<core::Json>& payload);
std::optional<double> _extract_balance(const std::optional<core::Json>& payload);

// The bet request body. `odds_of(game, code)` gives the odds the client holds for one item, 0
// when it holds none. Fails with "无效投注位置: {position}" for a position outside the lottery.
core::Result<core::Json> build_placebet_payload(
    const std::string& lottery, const std::string& draw_number, int position,
    const std::vector<int>& codes, double unit_amount,
    const std::function<double(const std::string& game, int code)>& odds_of);

struct PlacebetReading {
    bool ok = false;
    std::string message;
    std::optional<std::vector<std::string>> ids;
};
PlacebetReading _parse_placebet_response(const std::optional<core::Json>& payload,
                                         std::string_view raw);
// Where the platform's open period stands against the one a bet was decided for. Numbers of one
// form (digits, maybe with separators, as many of them) are compared as whole numbers; a
// platform that counts its periods its own way is UNRELATED to the draw feed's issues.
enum class OpenPeriod { SAME, NOT_YET, PAST, UNRELATED };
OpenPeriod open_period_against(std::string_view decided, std::string_view open);

// The platform says betting on this period has closed.
bool _is_period_ended_error(long status, const std::optional<core::Json>& payload,
                            std::string_view raw);

}  // namespace zelmoro::platform
