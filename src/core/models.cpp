#include "core/models.hpp"

#include <algorithm>
#include <tuple>

#include "core/numbers.hpp"

namespace zelmoro::core {

std::string_view value_of(BetMode mode) { return mode == BetMode::SIMULATE ? "simulate" : "real"; }

std::string_view value_of(BetStatus status) {
    switch (status) {
        case BetStatus::PENDING:
            return "待开奖";
        case BetStatus::WON:
            return "中奖";
        case BetStatus::LOST:
            return "未中";
        case BetStatus::FAILED:
            return "失败";
    }
    return "待开奖";
}

std::string_view value_of(MartingaleStrategy strategy) {
    return strategy == MartingaleStrategy::ON_LOSE ? "lose" : "win";
}

std::string_view value_of(BetStrategy strategy) {
    return strategy == BetStrategy::EXPERT ? "expert" : "ai";
}

std::string_view label_of(BetMode mode) { return mode == BetMode::SIMULATE ? "模拟" : "真实"; }

std::string_view label_of(MartingaleStrategy strategy) {
    return strategy == MartingaleStrategy::ON_LOSE ? "未中奖倍投" : "中奖倍投";
}

std::string_view label_of(BetStrategy strategy) {
    return strategy == BetStrategy::EXPERT ? "专家计划" : "AI计划";
}

std::optional<BetMode> bet_mode_from(std::string_view text) {
    for (auto v : {BetMode::SIMULATE, BetMode::REAL}) {
        if (value_of(v) == text) return v;
    }
    return std::nullopt;
}

std::optional<BetStatus> bet_status_from(std::string_view text) {
    for (auto v : {BetStatus::PENDING, BetStatus::WON, BetStatus::LOST, BetStatus::FAILED}) {
        if (value_of(v) == text) return v;
    }
    return std::nullopt;
}

std::optional<MartingaleStrategy> martingale_strategy_from(std::string_view text) {
    for (auto v : {MartingaleStrategy::ON_LOSE, MartingaleStrategy::ON_WIN}) {
        if (value_of(v) == text) return v;
    }
    return std::nullopt;
}

std::optional<BetStrategy> bet_strategy_from(std::string_view text) {
    for (auto v : {BetStrategy::EXPERT, BetStrategy::AI}) {
        if (value_of(v) == text) return v;
    }
    return std::nullopt;
}

bool placed_before(const BetRecord& a, const BetRecord& b) {
    return std::tie(a.bet_time, a.issue) < std::tie(b.bet_time, b.issue);
}

double BetRecord::effective_odds(double fallback) const {
    if (odds > 0) return odds;
    if (status == BetStatus::WON && unit_amount > 0 && win_amount > 0) {
        return round_to(win_amount / unit_amount, 4);
    }
    return fallback;
}

bool BetRecord::recalc_settlement(double fallback_odds) {
    if (status != BetStatus::WON && status != BetStatus::LOST) return false;
    const double total = round_to(amount, 2);
    const double found_odds = effective_odds(fallback_odds);
    if (odds <= 0 && found_odds > 0) odds = found_odds;
    double payout = 0.0;
    double result = 0.0;
    if (status == BetStatus::WON) {
        payout = round_to(unit_amount * found_odds, 2);
        result = round_to(payout - total, 2);
    } else {
        result = round_to(-total, 2);
    }
    if (payout == win_amount && result == profit_loss) return false;
    win_amount = payout;
    profit_loss = result;
    return true;
}

Json BetRecord::to_dict() const {
    // Keys are known to be distinct: append them in order instead of searching on each insert.
    Json::object_t fields;
    fields.reserve(17);
    auto add = [&fields](const char* key, Json value) {
        fields.std::vector<Json::object_t::value_type>::emplace_back(key, std::move(value));
    };
    add("id", id);
    add("issue", issue);
    add("bet_time", bet_time);
    add("position", position);
    add("position_name", position_name);
    add("code_count", code_count);
    add("codes", codes);
    add("unit_amount", unit_amount);
    add("amount", amount);
    add("odds", odds);
    add("status", std::string(value_of(status)));
    add("win_amount", win_amount);
    add("profit_loss", profit_loss);
    add("bet_mode", bet_mode);
    add("remark", remark);
    if (!lottery.empty()) add("lottery", lottery);
    if (unconfirmed) {
        Json check = Json::object();
        check["feed_issue"] = unconfirmed->feed_issue;
        check["balance_before"] =
            unconfirmed->balance_before ? Json(*unconfirmed->balance_before) : Json(nullptr);
        if (unconfirmed->ambiguous) check["ambiguous"] = true;
        add("unconfirmed", std::move(check));
    }
    return Json(std::move(fields));
}

BetRecord BetRecord::from_dict(const Json& data) {
    BetRecord r;
    if (!data.is_object()) return r;
    const auto status_text = json_text_member(data, "status");
    r.status = status_text ? bet_status_from(*status_text).value_or(BetStatus::PENDING)
                           : BetStatus::PENDING;

    if (auto it = data.find("codes"); it != data.end() && it->is_array()) {
        for (const auto& code : *it) {
            if (auto v = json_to_whole(code)) r.codes.push_back(static_cast<int>(*v));
        }
    }
    const long long stored_count = json_whole_member(data, "code_count").value_or(0);
    r.code_count =
        stored_count != 0 ? static_cast<int>(stored_count) : static_cast<int>(r.codes.size());
    const double stake_codes = std::max(r.code_count, 1);

    if (data.contains("unit_amount")) {
        r.unit_amount = json_real_member(data, "unit_amount").value_or(0.0);
        const double stored_amount = json_real_member(data, "amount").value_or(0.0);
        r.amount = stored_amount != 0 ? stored_amount : r.unit_amount * stake_codes;
    } else {
        // Older files kept the stake per code under "amount".
        r.unit_amount = json_real_member(data, "amount").value_or(0.0);
        r.amount = r.unit_amount * stake_codes;
    }

    r.id = json_text_member(data, "id").value_or("");
    r.issue = json_text_member(data, "issue").value_or("");
    r.bet_time = json_text_member(data, "bet_time").value_or("");
    r.position_name = json_text_member(data, "position_name").value_or("");
    r.remark = json_text_member(data, "remark").value_or("");
    r.position = static_cast<int>(json_whole_member(data, "position").value_or(1));
    r.odds = json_real_member(data, "odds").value_or(0.0);
    r.win_amount = json_real_member(data, "win_amount").value_or(0.0);
    r.profit_loss = json_real_member(data, "profit_loss").value_or(0.0);
    r.bet_mode = json_text_member(data, "bet_mode").value_or("simulate");
    r.lottery = json_text_member(data, "lottery").value_or("");
    if (auto it = data.find("unconfirmed"); it != data.end() && it->is_object()) {
        const auto ambiguous = it->find("ambiguous");
        r.unconfirmed = UnconfirmedBet{
            json_text_member(*it, "feed_issue").value_or(""),
            json_real_member(*it, "balance_before"),
            ambiguous != it->end() && ambiguous->is_boolean() && ambiguous->get<bool>()};
    }
    r.recalc_settlement(DEFAULT_ODDS);
    return r;
}

}  // namespace zelmoro::core
