// What the balance tells of an unanswered bet once its period has closed.
#include <gtest/gtest.h>

#include "betting/balance_verdict.hpp"

namespace zelmoro::testing {
namespace {

using betting::BalanceVerdict;
using betting::BalanceWindow;
using betting::judge_after_close;

TEST(BalanceVerdictRules, DecidesOnlyWhenOneStoryExplainsTheMove) {
    const struct {
        const char* name;
        BalanceWindow window;
        BalanceVerdict verdict;
    } cases[] = {
        {"dropped by the stake", {100.0, 97.0, 3.0, 0.0, {}}, BalanceVerdict::STANDS},
        {"unchanged", {100.0, 100.0, 3.0, 0.0, {}}, BalanceVerdict::NOT_PLACED},
        {"its own payout landed", {100.0, 106.8, 3.0, 9.8, {}}, BalanceVerdict::STANDS},
        {"an earlier bet's payout landed, this one not taken",
         {100.0, 119.6, 3.0, 0.0, {19.6}},
         BalanceVerdict::NOT_PLACED},
        {"an earlier bet's payout landed beside the stake",
         {100.0, 116.6, 3.0, 0.0, {19.6}},
         BalanceVerdict::STANDS},
        {"cents that sum in binary", {0.3, 0.2, 0.1, 0.0, {}}, BalanceVerdict::STANDS},
        {"a move nothing explains", {100.0, 90.0, 3.0, 0.0, {}}, BalanceVerdict::UNKNOWN},
        // The stake equals an earlier payout that may or may not have landed: both fit.
        {"both fit", {100.0, 100.0, 9.8, 0.0, {9.8}}, BalanceVerdict::UNKNOWN},
        {"no reading before", {std::nullopt, 97.0, 3.0, 0.0, {}}, BalanceVerdict::UNKNOWN},
        {"no reading after", {100.0, std::nullopt, 3.0, 0.0, {}}, BalanceVerdict::UNKNOWN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge_after_close(c.window), c.verdict) << c.name;
    }
}

}  // namespace
}  // namespace zelmoro::testing
