/*
 * Checks how a bet record is read from JSON, settled and written back. Reading accepts an older
 * stake form, falls back field by field on wrong types and recomputes payout and result for won
 * and lost bets, so stored figures do not simply pass through. Writing must keep the key order,
 * and the text of a day file must equal the library's dump of the same records.
 */
#include <gtest/gtest.h>

#include <limits>
#include <span>

#include "core/json_value.hpp"
#include "core/models.hpp"

using namespace zelmoro::core;

namespace {

// `Json::parse` throws on malformed text, so a slip in a test's literal fails at once and does not
// pass for a record full of defaults.
BetRecord read(const char* json) { return BetRecord::from_dict(Json::parse(json)); }

}  // namespace

TEST(Enumerations, ValuesAndLabels) {
    EXPECT_EQ(value_of(BetStatus::LOST), "未中");
    EXPECT_EQ(label_of(BetMode::REAL), "真实");
    EXPECT_EQ(label_of(MartingaleStrategy::ON_WIN), "中奖倍投");
    EXPECT_EQ(label_of(BetStrategy::AI), "AI计划");
    // The lookup goes by the stored value, not by an English name, so "won" finds nothing.
    EXPECT_EQ(bet_status_from("中奖"), BetStatus::WON);
    EXPECT_FALSE(bet_status_from("won"));
    EXPECT_EQ(martingale_strategy_from("win"), MartingaleStrategy::ON_WIN);
}

TEST(BetRecordRead, OlderAndCurrentStakeForms) {
    // Without `unit_amount`, `amount` is taken as the stake per code: 2 on three codes gives a
    // total of 6.
    const auto older = read(R"({"amount": 2, "codes": [1, 5, 9]})");
    EXPECT_EQ(older.unit_amount, 2.0);
    EXPECT_EQ(older.amount, 6.0);
    EXPECT_EQ(older.code_count, 3);

    // With no codes the stake counts once, so the total is 2 and not 0, while `code_count` stays
    // 0.
    const auto no_codes = read(R"({"unit_amount": 2})");
    EXPECT_EQ(no_codes.amount, 2.0);
    EXPECT_EQ(no_codes.code_count, 0);

    // When both amounts are present they are kept as stored: the total stays 5 although 2 × 3 is
    // 6, and the count stays 3 beside a single code.
    const auto current = read(R"({"unit_amount": 2, "amount": 5, "code_count": 3, "codes": [1]})");
    EXPECT_EQ(current.amount, 5.0);
    EXPECT_EQ(current.code_count, 3);
    EXPECT_EQ(current.status, BetStatus::PENDING);
    EXPECT_EQ(current.position, 1);
    EXPECT_EQ(current.bet_mode, "simulate");
}

TEST(BetRecordRead, SettlementIsRecomputedOnReading) {
    // Zero odds are worked back from the payout: 19.6 / 2 = 9.8. The result follows as 19.6 − 6 =
    // 13.6 and replaces the stored 0.
    const auto derived = read(R"({"status": "中奖", "odds": 0, "unit_amount": 2, "amount": 6,
                                  "codes": [1,2,3], "win_amount": 19.6, "profit_loss": 0})");
    EXPECT_EQ(derived.odds, 9.8);
    EXPECT_EQ(derived.win_amount, 19.6);
    EXPECT_EQ(derived.profit_loss, 13.6);

    // With no payout to work back from, the odds become the default 9.8: 3 × 9.8 = 29.4, less the
    // stake of 9 gives 20.4.
    const auto fallback = read(R"({"status": "中奖", "odds": 0, "unit_amount": 3, "amount": 9,
                                   "codes": [1,2,3], "win_amount": 0})");
    EXPECT_EQ(fallback.odds, 9.8);
    EXPECT_EQ(fallback.win_amount, 29.4);
    EXPECT_EQ(fallback.profit_loss, 20.4);

    // A lost bet pays nothing whatever the file says, and its result is minus the total stake.
    const auto lost = read(R"({"status": "未中", "unit_amount": 2, "amount": 6, "win_amount": 50,
                               "profit_loss": 44})");
    EXPECT_EQ(lost.win_amount, 0.0);
    EXPECT_EQ(lost.profit_loss, -6.0);

    const auto unknown = read(R"({"status": "whatever", "win_amount": 5, "profit_loss": 5})");
    EXPECT_EQ(unknown.status, BetStatus::PENDING);
    EXPECT_EQ(unknown.profit_loss, 5.0);

    // Failed bets keep their stored figures, as does the bet above whose unknown status reads as
    // pending. Only won and lost bets are recomputed.
    const auto failed = read(R"({"status": "失败", "amount": 6, "unit_amount": 2,
                                 "win_amount": 1.5, "profit_loss": -2})");
    EXPECT_EQ(failed.win_amount, 1.5);
    EXPECT_EQ(failed.profit_loss, -2.0);
}

TEST(BetRecordSettlement, RoundsOnTheStoredValue) {
    BetRecord r;
    r.status = BetStatus::WON;
    r.unit_amount = 1.0;
    r.amount = 3.0;
    // As a double, 2.675 lies just below its decimal value, so it rounds to 2.67 and not 2.68. The
    // result is then 2.67 − 3 = −0.33.
    r.odds = 2.675;
    EXPECT_TRUE(r.recalc_settlement());
    EXPECT_EQ(r.win_amount, 2.67);
    EXPECT_EQ(r.profit_loss, -0.33);
    EXPECT_FALSE(r.recalc_settlement());  // nothing changes a second time

    BetRecord pending;
    pending.odds = 0;
    // An unsettled bet is left alone; even its zero odds are not replaced by the default.
    EXPECT_FALSE(pending.recalc_settlement());
    EXPECT_EQ(pending.odds, 0.0);
}

TEST(BetRecordStoredForm, FifteenKeysInOrderAndRoundTrip) {
    BetRecord r;
    r.id = "0123456789ab";
    r.issue = "20261215-0001";
    r.bet_time = "2026-12-15 10:00:00";
    r.position = 3;
    r.position_name = "季军";
    r.code_count = 3;
    r.codes = {4, 1, 9};
    r.unit_amount = 2.0;
    r.amount = 6.0;
    r.odds = 9.85;
    r.status = BetStatus::WON;
    r.win_amount = 19.7;
    r.profit_loss = 13.7;
    r.bet_mode = "real";
    r.remark = "真实|计划1|跟随";
    const Json stored = r.to_dict();
    std::vector<std::string> keys;
    for (auto it = stored.begin(); it != stored.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "issue", "bet_time", "position",
                                              "position_name", "code_count", "codes", "unit_amount",
                                              "amount", "odds", "status", "win_amount",
                                              "profit_loss", "bet_mode", "remark"}));
    EXPECT_EQ(stored["status"], "中奖");
    // The amount must stay a real number in JSON, so that it is written as 6.0 and not 6.
    EXPECT_TRUE(stored["amount"].is_number_float());

    std::vector<BetRecord> written = {r};
    BetRecord pending = r;
    pending.status = BetStatus::PENDING;
    pending.win_amount = pending.profit_loss = 0;
    written.push_back(pending);
    BetRecord failed = pending;
    failed.status = BetStatus::FAILED;
    failed.remark = "失败：余额不足";
    written.push_back(failed);
    BetRecord lost = r;
    lost.status = BetStatus::LOST;
    lost.win_amount = 0;
    lost.profit_loss = -6.0;
    written.push_back(lost);
    // The lottery and an unconfirmed bet's check follow the fifteen keys, only when there.
    BetRecord unconfirmed = pending;
    unconfirmed.lottery = "10037";
    unconfirmed.unconfirmed = UnconfirmedBet{"20261215-0001", 1000.5, false};
    written.push_back(unconfirmed);
    // An unknown balance is stored as null with its key still present, so reading gives back an
    // empty value and not zero.
    unconfirmed.unconfirmed = UnconfirmedBet{"20261215-0001", std::nullopt, true};
    written.push_back(unconfirmed);
    const Json with_check = unconfirmed.to_dict();
    EXPECT_EQ(std::prev(with_check.end(), 2).key(), "lottery");
    EXPECT_EQ(with_check.back(), Json::parse(R"({"feed_issue":"20261215-0001",
                                                 "balance_before":null,"ambiguous":true})"));
    // The samples hold figures that already agree, such as 2 × 9.85 = 19.7 and 19.7 − 6 = 13.7.
    // Otherwise the recomputation on reading would change them and the round trip would fail.
    for (const auto& w : written) {
        EXPECT_EQ(BetRecord::from_dict(Json::parse(w.to_dict().dump())), w) << w.to_dict().dump();
    }

    // A day file's text is the indented dump of the stored forms, byte for byte, whatever the
    // records hold.
    BetRecord odd = unconfirmed;
    // This record joins only after the round-trip loop: NaN never equals itself and the invalid
    // byte is replaced on writing, so it can be compared as text but not read back as equal.
    odd.codes.clear();
    odd.remark = "引号\"反斜杠\\换行\n\x01坏\xff";
    odd.odds = std::numeric_limits<double>::quiet_NaN();
    odd.profit_loss = -0.0;
    odd.unconfirmed = UnconfirmedBet{"\t", -1e21, false};
    written.push_back(odd);
    const auto library_dump = [](std::span<const BetRecord> records) {
        Json array = Json::array();
        for (const auto& record : records) array.push_back(record.to_dict());
        return dump_json_pretty(array);
    };
    EXPECT_EQ(day_file_text(written), library_dump(written));
    EXPECT_EQ(day_file_text({}), "[]");
}

TEST(BetRecordRead, WrongTypesFallBackPerField) {
    // Each field fails on its own. In `codes` the text "2" converts while null and "a" are
    // dropped, and `odds` accepts "9.5" as text.
    const auto r = read(R"({"position": "x", "codes": [1, "2", null, "a"], "amount": null,
                            "unit_amount": "abc", "id": null, "odds": "9.5"})");
    EXPECT_EQ(r.position, 1);
    EXPECT_EQ(r.codes, (std::vector<int>{1, 2}));
    EXPECT_EQ(r.unit_amount, 0.0);
    EXPECT_EQ(r.id, "");
    EXPECT_EQ(r.odds, 9.5);
}
