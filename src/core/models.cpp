/*
 * Gives the bet enums their text forms, works out the result of a settled bet, and carries records
 * to and from their stored JSON. Writing has two routes, a Json object and the direct text of a
 * whole day, and both are driven by the same field visitor with a different receiver. Reading
 * collects pointers to the known members in one walk, converts each leniently with a default, and
 * finishes by recalculating the settlement. A new field therefore needs an enumerator, a key at
 * the same position, a visit call and a line in from_dict, and a new value type needs an overload
 * in both receivers.
 */
#include "core/models.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <tuple>

#include "core/numbers.hpp"

namespace zelmoro::core {

std::string_view value_of(BetMode mode) { return mode == BetMode::SIMULATE ? "simulate" : "real"; }

// These texts are what goes into stored records and what bet_status_from matches. If one is
// changed, records holding the former text load as PENDING, because from_dict falls back to that.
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
    // Reached only for a value outside the enumerators, which then reads as pending.
    return "待开奖";
}

std::string_view value_of(MartingaleStrategy strategy) {
    return strategy == MartingaleStrategy::ON_LOSE ? "lose" : "win";
}

std::string_view value_of(BetStrategy strategy) {
    return strategy == BetStrategy::EXPERT ? "expert" : "ai";
}

// Labels are separate from the value_of texts and are not accepted when parsing: bet_mode_from
// knows "simulate" but not this label.
std::string_view label_of(BetMode mode) { return mode == BetMode::SIMULATE ? "模拟" : "真实"; }

std::string_view label_of(MartingaleStrategy strategy) {
    return strategy == MartingaleStrategy::ON_LOSE ? "未中奖倍投" : "中奖倍投";
}

std::string_view label_of(BetStrategy strategy) {
    return strategy == BetStrategy::EXPERT ? "专家计划" : "AI计划";
}

// Compares with value_of, so the two directions share one set of texts. The match is exact, with
// no trimming or change of case. An enumerator left out of the list could be written but not read
// back.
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

// Orders by bet_time and breaks ties by issue. Records equal in both are not before one another,
// as sorting requires. The time is compared as stored text, so the order follows the characters.
bool placed_before(const BetRecord& a, const BetRecord& b) {
    return std::tie(a.bet_time, a.issue) < std::tie(b.bet_time, b.issue);
}

// Prefers the recorded odds, then those implied by a won bet's payout, then the fallback. A win of
// 19.6 on a unit of 2 implies 9.8. Odds of zero or less count as unknown.
double BetRecord::effective_odds(double fallback) const {
    if (odds > 0) return odds;
    if (status == BetStatus::WON && unit_amount > 0 && win_amount > 0) {
        return round_to(win_amount / unit_amount, 4);
    }
    return fallback;
}

// Pending and failed bets are left alone. The return value tells whether win_amount or profit_loss
// changed; filling in odds alone does not make it true.
bool BetRecord::recalc_settlement(double fallback_odds) {
    if (status != BetStatus::WON && status != BetStatus::LOST) return false;
    const double total = round_to(amount, 2);
    const double found_odds = effective_odds(fallback_odds);
    // Keeps the odds that were used, so a later call with another fallback gives the same result.
    if (odds <= 0 && found_odds > 0) odds = found_odds;
    double payout = 0.0;
    double result = 0.0;
    if (status == BetStatus::WON) {
        // The payout is for one unit, while the loss side is the whole stake. With unit 2, amount
        // 10 and odds 9.8, a win pays 19.6 and yields 9.6; a lost bet yields -10.
        payout = round_to(unit_amount * found_odds, 2);
        result = round_to(payout - total, 2);
    } else {
        result = round_to(-total, 2);
    }
    // Exact comparison works here because a repeated call does the same arithmetic on the same
    // fields and arrives at identical values.
    if (payout == win_amount && result == profit_loss) return false;
    win_amount = payout;
    profit_loss = result;
    return true;
}

namespace {

// A record's members in the order of its stored form.
enum StoredField {
    ID,
    ISSUE,
    BET_TIME,
    POSITION,
    POSITION_NAME,
    CODE_COUNT,
    CODES,
    UNIT_AMOUNT,
    AMOUNT,
    ODDS,
    STATUS,
    WIN_AMOUNT,
    PROFIT_LOSS,
    BET_MODE,
    REMARK,
    // Present only when known, after the fifteen.
    LOTTERY,
    UNCONFIRMED,
    STORED_FIELD_COUNT
};
// Indexed by StoredField, so each key must sit at its enumerator's position: CODES is 6 and entry
// 6 is "codes". A surplus key fails to compile, but a missing one would shift its successors and
// leave an empty key at the end.
constexpr std::array<std::string_view, STORED_FIELD_COUNT> STORED_KEYS = {
    "id",          "issue",       "bet_time", "position", "position_name", "code_count",
    "codes",       "unit_amount", "amount",   "odds",     "status",        "win_amount",
    "profit_loss", "bet_mode",    "remark",   "lottery",  "unconfirmed"};

// The members of `data` that a record reads, found in one walk: in a record's stored form each
// key is the one expected next, so a day file of them is read without searching.
std::array<const Json*, STORED_FIELD_COUNT> stored_members(const Json& data) {
    // Every pointer starts out null, which is how from_dict sees a missing member. The pointers
    // refer into data, which must stay alive and unchanged while they are used, and must be an
    // object.
    std::array<const Json*, STORED_FIELD_COUNT> members{};
    std::size_t expected = 0;
    for (const auto& [key, value] : data.get_ref<const Json::object_t&>()) {
        std::size_t field = expected;
        // On a mismatch the key is searched for and the walk resumes after it. If "remark" is
        // missing, 14 is expected but "lottery" is found at 15, and the next guess is 16.
        if (field >= STORED_FIELD_COUNT || STORED_KEYS[field] != key) {
            field = static_cast<std::size_t>(
                std::find(STORED_KEYS.begin(), STORED_KEYS.end(), key) - STORED_KEYS.begin());
            // An unknown key leaves the expectation as it was, so the known key after it can still
            // match at once.
            if (field == STORED_FIELD_COUNT) continue;
        }
        members[field] = &value;
        expected = field + 1;
    }
    return members;
}

// Every member of a record's stored form, in its order, as `visit(field, value)`: to_dict and
// the day file's text both walk a record through this, so they cannot differ in what they hold.
template <typename Visit>
void visit_stored_fields(const BetRecord& r, Visit&& visit) {
    // The calls follow the order of StoredField; stored_members could read another order, but
    // would have to search.
    visit(ID, r.id);
    visit(ISSUE, r.issue);
    visit(BET_TIME, r.bet_time);
    visit(POSITION, r.position);
    visit(POSITION_NAME, r.position_name);
    visit(CODE_COUNT, r.code_count);
    visit(CODES, r.codes);
    visit(UNIT_AMOUNT, r.unit_amount);
    visit(AMOUNT, r.amount);
    visit(ODDS, r.odds);
    visit(STATUS, value_of(r.status));
    visit(WIN_AMOUNT, r.win_amount);
    visit(PROFIT_LOSS, r.profit_loss);
    visit(BET_MODE, r.bet_mode);
    visit(REMARK, r.remark);
    // Leaving out an empty lottery or an absent check loses nothing, because from_dict gives the
    // same state when the key is missing.
    if (!r.lottery.empty()) visit(LOTTERY, r.lottery);
    if (r.unconfirmed) visit(UNCONFIRMED, *r.unconfirmed);
}

// The same for the check of an unconfirmed bet.
template <typename Visit>
void visit_check_fields(const UnconfirmedBet& check, Visit&& visit) {
    // The first two keys are always written, with null for an unknown balance. The ambiguous flag
    // appears only when true, and its absence is read as false.
    visit(std::string_view("feed_issue"), check.feed_issue);
    visit(std::string_view("balance_before"), check.balance_before);
    if (check.ambiguous) visit(std::string_view("ambiguous"), true);
}

// The overload is picked by the type of the field visited. Text must arrive as a string or
// string_view: a bare const char* would convert to bool and be stored as true. The same holds for
// StoredTextWriter::write.
Json stored_json(std::string_view text) { return Json(std::string(text)); }
Json stored_json(int whole) { return Json(whole); }
Json stored_json(double real) { return Json(real); }
Json stored_json(bool flag) { return Json(flag); }
Json stored_json(const std::vector<int>& codes) { return Json(codes); }
Json stored_json(const std::optional<double>& real) { return real ? Json(*real) : Json(nullptr); }
Json stored_json(const UnconfirmedBet& check) {
    Json object = Json::object();
    visit_check_fields(check, [&object](std::string_view key, const auto& value) {
        object[std::string(key)] = stored_json(value);
    });
    return object;
}

// Writes members as the library's indented dump does, at `indent` spaces.
struct StoredTextWriter {
    // The writer appends to the caller's string and serves a single object: indent is the column
    // of that object's members, and first holds back the comma before the first of them.
    std::string& out;
    std::size_t indent;
    bool first = true;

    template <typename Value>
    void member(std::string_view key, const Value& value) {
        if (!first) out += ",\n";
        first = false;
        out.append(indent, ' ');
        append_json_text(out, key);
        out += ": ";
        write(value);
    }

    void write(std::string_view text) { append_json_text(out, text); }
    void write(double real) { append_json_real(out, real); }
    void write(bool flag) { out += flag ? "true" : "false"; }
    void write(const std::optional<double>& real) {
        if (real) {
            append_json_real(out, *real);
        } else {
            out += "null";
        }
    }
    void write(int whole) {
        // An int takes at most 11 characters, as in -2147483648, so the buffer cannot be too
        // small.
        std::array<char, 16> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), whole).ptr;
        out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
    }
    // Each code gets its own line, two spaces deeper than the member. At indent 4 the codes stand
    // at column 6 and the closing bracket at column 4.
    void write(const std::vector<int>& codes) {
        if (codes.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (i > 0) out += ",\n";
            out.append(indent + 2, ' ');
            write(codes[i]);
        }
        close(']');
    }
    void write(const UnconfirmedBet& check) {
        // No empty case is needed, since a check always has at least two members.
        out += "{\n";
        StoredTextWriter inner{out, indent + 2};
        visit_check_fields(
            check, [&inner](std::string_view key, const auto& value) { inner.member(key, value); });
        close('}');
    }

    void close(char bracket) {
        out += '\n';
        out.append(indent, ' ');
        out += bracket;
    }
};

// Null counts as absent, so the caller's default applies instead of the text None.
std::optional<std::string> text_of(const Json* member) {
    if (member == nullptr || member->is_null()) return std::nullopt;
    return json_as_text(*member);
}

std::optional<long long> whole_of(const Json* member) {
    return member != nullptr ? json_to_whole(*member) : std::nullopt;
}

std::optional<double> real_of(const Json* member) {
    return member != nullptr ? json_to_real(*member) : std::nullopt;
}

}  // namespace

Json BetRecord::to_dict() const {
    // Keys are known to be distinct: append them in order instead of searching on each insert.
    Json::object_t fields;
    fields.reserve(STORED_FIELD_COUNT);
    visit_stored_fields(*this, [&fields](StoredField field, const auto& value) {
        fields.std::vector<Json::object_t::value_type>::emplace_back(STORED_KEYS[field],
                                                                     stored_json(value));
    });
    return Json(std::move(fields));
}

// Produces what dump_json_pretty gives for an array of the records' to_dict objects, without
// building any Json. The fixed spacing follows from that: records at 2 spaces, their members at 4.
std::string day_file_text(std::span<const BetRecord> records) {
    if (records.empty()) return "[]";
    std::string out;
    // About what a record takes; the text grows past it when it must.
    constexpr std::size_t RECORD_BYTES = 640;
    out.reserve(records.size() * RECORD_BYTES);
    out += "[\n";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) out += ",\n";
        out += "  {\n";
        // A new writer for each record starts again without a leading comma.
        StoredTextWriter writer{out, 4};
        visit_stored_fields(records[i], [&writer](StoredField field, const auto& value) {
            writer.member(STORED_KEYS[field], value);
        });
        out += "\n  }";
    }
    out += "\n]";
    return out;
}

// Missing or unusable members get defaults instead of failing, and anything but an object gives a
// default record. The order matters: the codes supply a missing count, and the count supplies a
// missing amount.
BetRecord BetRecord::from_dict(const Json& data) {
    BetRecord r;
    if (!data.is_object()) return r;
    const auto m = stored_members(data);
    const auto status_text = text_of(m[STATUS]);
    r.status = status_text ? bet_status_from(*status_text).value_or(BetStatus::PENDING)
                           : BetStatus::PENDING;

    if (m[CODES] != nullptr && m[CODES]->is_array()) {
        for (const auto& code : *m[CODES]) {
            if (auto v = json_to_whole(code)) r.codes.push_back(static_cast<int>(*v));
        }
    }
    // A stored count of 0 is treated like a missing one and replaced by the number of codes that
    // could be read.
    const long long stored_count = whole_of(m[CODE_COUNT]).value_or(0);
    r.code_count =
        stored_count != 0 ? static_cast<int>(stored_count) : static_cast<int>(r.codes.size());
    // At least 1, so a record without codes still has its unit amount as the stake instead of 0.
    const double stake_codes = std::max(r.code_count, 1);

    // The mere presence of "unit_amount" tells the two forms apart. In the current form "amount"
    // is the total and is worked out when missing or 0: unit 2 with five codes gives 10.
    if (m[UNIT_AMOUNT] != nullptr) {
        r.unit_amount = real_of(m[UNIT_AMOUNT]).value_or(0.0);
        const double stored_amount = real_of(m[AMOUNT]).value_or(0.0);
        r.amount = stored_amount != 0 ? stored_amount : r.unit_amount * stake_codes;
    } else {
        // Older files kept the stake per code under "amount".
        r.unit_amount = real_of(m[AMOUNT]).value_or(0.0);
        r.amount = r.unit_amount * stake_codes;
    }

    r.id = text_of(m[ID]).value_or("");
    r.issue = text_of(m[ISSUE]).value_or("");
    r.bet_time = text_of(m[BET_TIME]).value_or("");
    r.position_name = text_of(m[POSITION_NAME]).value_or("");
    r.remark = text_of(m[REMARK]).value_or("");
    r.position = static_cast<int>(whole_of(m[POSITION]).value_or(1));
    r.odds = real_of(m[ODDS]).value_or(0.0);
    r.win_amount = real_of(m[WIN_AMOUNT]).value_or(0.0);
    r.profit_loss = real_of(m[PROFIT_LOSS]).value_or(0.0);
    r.bet_mode = text_of(m[BET_MODE]).value_or("simulate");
    r.lottery = text_of(m[LOTTERY]).value_or("");
    if (const Json* check = m[UNCONFIRMED]; check != nullptr && check->is_object()) {
        // Only a JSON true sets the flag; the number 1 or the text "true" does not.
        const auto ambiguous = check->find("ambiguous");
        r.unconfirmed = UnconfirmedBet{
            json_text_member(*check, "feed_issue").value_or(""),
            json_real_member(*check, "balance_before"),
            ambiguous != check->end() && ambiguous->is_boolean() && ambiguous->get<bool>()};
    }
    // Comes last because it reads the status, unit, amount, odds and payout set above. For won and
    // lost bets it replaces stored results that disagree with the odds. A win of 19.6 on unit 2
    // and amount 10 without odds gets odds 9.8 and a profit of 9.6.
    r.recalc_settlement(DEFAULT_ODDS);
    return r;
}

}  // namespace zelmoro::core
