#pragma once

#include <string>
#include <vector>

#include "core/catalogue.hpp"
#include "core/json_value.hpp"
#include "platform_ledger.hpp"
#include "platform_schedule.hpp"

// The platform's reply bodies. Like real platforms, lotteries differ in the shapes of their
// period, odds and bet replies; each shape is one the client reads.
namespace zelmoro::sandbox {

// Racing games wrap the period in "result", two lotteries answer it at the root, five-digit
// games wrap it in "data" with draw_number, a text status and isClose.
core::Json period_reply(const core::LotteryDefinition& lottery, const PlatformSchedule& schedule,
                        const PlatformSchedule::Current& current, core::TimePoint now);

// Per lottery: flat B{p}_{c} keys in "result"; nested B{p} -> {code: {odds}} in "data"; a JSON
// text in "result" with lower-case keys and text odds; a list of {B{p}_{c}: {odds}} items;
// keys prefixed with the lottery id; BALL{p}_{c} keys in "content".
core::Json odds_reply(const core::LotteryDefinition& lottery);

core::Json balance_reply(double balance);
core::Json user_info_reply(const std::string& account, double balance);
core::Json checklogin_reply(const std::string& account);
// Racing games answer the ids as the "result" list, five-digit games inside a result object.
core::Json bet_placed_reply(const core::LotteryDefinition& lottery, const std::string& draw_number,
                            const std::vector<std::string>& ids, double balance);
core::Json bets_reply(const std::vector<PlacedBet>& bets);

core::Json refusal(const std::string& message);
core::Json unauthorized_reply();
// Betting on a period that has ended.
core::Json period_ended_reply();
core::Json odds_changed_reply(const core::LotteryDefinition& lottery);

}  // namespace zelmoro::sandbox
