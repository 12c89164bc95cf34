/*
 * Builds the JSON bodies the platform answers with, from the values passed in and the lottery
 * definition. There is no single format: depending on whether codes start at 0 and on the platform
 * lottery id, the same facts appear under other keys, as text instead of numbers, or in another
 * envelope. A client has to choose its parsing by lottery, so changing a key, a type or a nesting
 * level here changes what it must read.
 */
#include "platform_replies.hpp"

#include <chrono>

#include "core/numbers.hpp"

namespace zelmoro::sandbox {

namespace {

// The type depends on the lottery: a numeric draw number such as "123" goes out as 123, others
// stay text. A numeric one that does not parse becomes 0.
core::Json _draw_number_value(const core::LotteryDefinition& lottery,
                              const std::string& draw_number) {
    if (PlatformSchedule::numeric_draw_numbers(lottery)) {
        return core::parse_whole_number(draw_number).value_or(0);
    }
    return draw_number;
}

std::string _key(int position, int code) {
    return "B" + std::to_string(position) + "_" + std::to_string(code);
}

// The odds of every position and code, one entry per (position, code), as `add` writes it.
template <class Add>
void _each_code(const core::LotteryDefinition& lottery, Add add) {
    // Both ends are included. With 10 positions and codes 1 to 10, `add` runs 100 times, position
    // by position.
    for (int position = 1; position <= lottery.position_count; ++position) {
        for (int code = lottery.code_min; code <= lottery.code_max; ++code) {
            add(position, code);
        }
    }
}

}  // namespace

core::Json period_reply(const core::LotteryDefinition& lottery, const PlatformSchedule& schedule,
                        const PlatformSchedule::Current& current, core::TimePoint now) {
    const auto draw_number = schedule.draw_number_of(lottery, current.period);
    // Whole seconds, cut off rather than rounded: 12.9 seconds left gives 12. After the close the
    // difference is negative and the countdown stays at 0.
    const auto countdown = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::seconds>(current.close_time - now).count());
    const bool closed = current.status == PlatformSchedule::CLOSED;
    const auto& id = lottery.platform_lottery_id;

    core::Json period = core::Json::object();
    // Lotteries whose codes start at 0 get both status and draw number as text. The others get a
    // numeric status and a draw number whose type follows the lottery.
    if (lottery.code_min == 0) {
        period["draw_number"] = draw_number;
        period["status"] = std::to_string(current.status);
        period["isClose"] = closed;
    } else {
        period["drawNumber"] = _draw_number_value(lottery, draw_number);
        period["status"] = current.status;
        // The closed flag has three spellings: isClose above, gameClosed for these two ids and
        // gameIsClose for the rest of this branch.
        period[id == "XYFT" || id == "AULUCKY10" ? "gameClosed" : "gameIsClose"] = closed;
    }
    period["lottery"] = id;
    period["closeTime"] = core::format_local_time(current.close_time);
    period["drawTime"] = core::format_local_time(current.draw_time);
    period["closeCountdown"] = countdown;

    // These two ids get the bare period; for the others the envelope below puts its fields one
    // level deeper.
    if (id == "XYFT" || id == "AULUCKY10") {
        return period;
    }
    core::Json reply = core::Json::object();
    if (lottery.code_min == 0) {
        reply["status"] = "ok";
        reply["data"] = std::move(period);
    } else {
        reply["success"] = true;
        reply["result"] = std::move(period);
    }
    return reply;
}

// A lottery has one odds value for all its positions and codes; the branches differ in layout,
// envelope and whether a bet limit is added. The key examples below use position 3, code 7.
core::Json odds_reply(const core::LotteryDefinition& lottery) {
    const double odds = PlatformSchedule::odds_of(lottery);
    const auto& id = lottery.platform_lottery_id;
    core::Json reply = core::Json::object();
    if (id == "LUCKYSB") {
        // Nested by position, then by code: "7" inside "B3" holds the odds and the limit. Indexing
        // creates the position's object when its first code is added.
        core::Json positions = core::Json::object();
        _each_code(lottery, [&](int position, int code) {
            core::Json entry = core::Json::object();
            entry["odds"] = odds;
            entry["maxBet"] = 50000;
            positions["B" + std::to_string(position)][std::to_string(code)] = std::move(entry);
        });
        reply["status"] = "ok";
        reply["data"] = std::move(positions);
    } else if (id == "XYFT") {
        // Lower-case keys such as b3_7, with the odds as text. The table is itself dumped to a
        // string, so a client must parse `result` a second time.
        core::Json table = core::Json::object();
        _each_code(lottery, [&](int position, int code) {
            table["b" + std::to_string(position) + "_" + std::to_string(code)] =
                core::format_fixed(odds);
        });
        reply["code"] = 0;
        reply["msg"] = "ok";
        reply["result"] = core::dump_json_compact(table);
    } else if (id == "AULUCKY10") {
        // A list of objects with one key each, such as B3_7, so finding a code means walking the
        // list.
        core::Json items = core::Json::array();
        _each_code(lottery, [&](int position, int code) {
            core::Json entry = core::Json::object();
            entry["odds"] = odds;
            entry["maxAmount"] = 50000;
            core::Json item = core::Json::object();
            item[_key(position, code)] = std::move(entry);
            items.push_back(std::move(item));
        });
        reply["success"] = true;
        reply["odds"] = std::move(items);
    } else if (id == "AULUCKY5") {
        // Keys carry the lottery id in front: AULUCKY5B3_7.
        core::Json table = core::Json::object();
        _each_code(lottery,
                   [&](int position, int code) { table[id + _key(position, code)] = odds; });
        reply["success"] = true;
        reply["result"] = std::move(table);
    } else if (id == "SSCJSC") {
        core::Json table = core::Json::object();
        _each_code(lottery, [&](int position, int code) {
            table["BALL" + std::to_string(position) + "_" + std::to_string(code)] = odds;
        });
        reply["status"] = "success";
        reply["content"] = std::move(table);
    } else {
        // An id without a branch of its own gets plain keys such as B3_7.
        core::Json table = core::Json::object();
        _each_code(lottery, [&](int position, int code) { table[_key(position, code)] = odds; });
        reply["success"] = true;
        reply["result"] = std::move(table);
    }
    return reply;
}

core::Json balance_reply(double balance) {
    core::Json account = core::Json::object();
    account["availableBalance"] = balance;
    account["currency"] = "CNY";
    core::Json data = core::Json::object();
    data["account"] = std::move(account);
    core::Json reply = core::Json::object();
    reply["success"] = true;
    reply["data"] = std::move(data);
    return reply;
}

core::Json user_info_reply(const std::string& account, double balance) {
    core::Json result = core::Json::object();
    // The display name comes masked, the account name in full.
    result["userName"] = account.substr(0, 2) + "***";
    result["account"] = account;
    // One account keeps one key while the program runs, but std::hash does not promise the same
    // value in another run. The remainder lies between 0 and 1000000006.
    result["userKey"] = "u" + std::to_string(std::hash<std::string>{}(account) % 1000000007U);
    result["balance"] = balance;
    core::Json reply = core::Json::object();
    reply["success"] = true;
    reply["result"] = std::move(result);
    return reply;
}

// The key is username here, unlike userName in user_info_reply, and it holds the full name rather
// than the masked one.
core::Json checklogin_reply(const std::string& account) {
    core::Json result = core::Json::object();
    result["username"] = account;
    core::Json reply = core::Json::object();
    reply["success"] = true;
    reply["result"] = std::move(result);
    return reply;
}

// The ids keep the order given, which from PlatformLedger::place is one per stake. `result` is an
// object that includes the balance when codes start at 0; otherwise it is the bare id list and no
// balance is sent.
core::Json bet_placed_reply(const core::LotteryDefinition& lottery, const std::string& draw_number,
                            const std::vector<std::string>& ids, double balance) {
    core::Json id_list = core::Json::array();
    for (const auto& id : ids) {
        id_list.push_back(id);
    }
    core::Json reply = core::Json::object();
    if (lottery.code_min == 0) {
        core::Json result = core::Json::object();
        result["ids"] = std::move(id_list);
        result["drawNumber"] = draw_number;
        result["balance"] = balance;
        reply["status"] = "success";
        reply["result"] = std::move(result);
    } else {
        reply["success"] = true;
        reply["status"] = "ok";
        reply["result"] = std::move(id_list);
    }
    return reply;
}

core::Json bets_reply(const std::vector<PlacedBet>& bets) {
    core::Json list = core::Json::array();
    for (const auto& bet : bets) {
        core::Json item = core::Json::object();
        item["id"] = bet.id;
        item["lottery"] = bet.lottery->platform_lottery_id;
        item["drawNumber"] = bet.draw_number;
        item["game"] = "B" + std::to_string(bet.position);
        item["contents"] = std::to_string(bet.code);
        item["amount"] = bet.amount;
        item["odds"] = bet.odds;
        item["state"] = bet.state == PlacedBet::State::won    ? "won"
                        : bet.state == PlacedBet::State::lost ? "lost"
                                                              : "pending";
        item["payout"] = bet.payout;
        // The key is present even before settlement, then with null. Wrapping both operands in
        // Json gives the conditional a single type.
        item["drawn"] = bet.drawn ? core::Json(*bet.drawn) : core::Json(nullptr);
        list.push_back(std::move(item));
    }
    core::Json reply = core::Json::object();
    reply["success"] = true;
    reply["result"] = std::move(list);
    return reply;
}

core::Json refusal(const std::string& message) {
    core::Json reply = core::Json::object();
    reply["success"] = false;
    reply["status"] = "error";
    reply["message"] = message;
    return reply;
}

// The status text is what sets this apart from a plain refusal; sign_in_again_page is the HTML
// counterpart.
core::Json unauthorized_reply() {
    core::Json reply = core::Json::object();
    reply["success"] = false;
    reply["status"] = "unauthorized";
    reply["message"] = "您还没有登录，请先登录";
    return reply;
}

core::Json period_ended_reply() {
    core::Json reply = core::Json::object();
    reply["success"] = false;
    reply["status"] = "validation_fail";
    // Sent as text inside the body; nothing here sets the HTTP status.
    reply["statusCode"] = "406";
    reply["message"] = "期间结束";
    return reply;
}

core::Json odds_changed_reply(const core::LotteryDefinition& lottery) {
    core::Json reply = core::Json::object();
    reply["success"] = false;
    reply["status"] = "odds_changed";
    reply["message"] = "赔率已变动，请确认后重新下注";
    // Carries the current odds, so a client can show them and bet again without a separate odds
    // query.
    reply["odds"] = PlatformSchedule::odds_of(lottery);
    return reply;
}

}  // namespace zelmoro::sandbox
