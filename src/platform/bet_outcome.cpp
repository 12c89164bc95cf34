#include "platform/bet_outcome.hpp"

#include <cmath>

#include "core/numbers.hpp"
#include "core/text.hpp"

namespace zelmoro::platform {

BalanceVerdict judge_by_balance(std::optional<double> before, std::optional<double> after,
                                double total) {
    if (!before || !after) return BalanceVerdict::UNKNOWN;
    const double drop = core::round_to(*before - *after, 2);
    if (drop == 0.0) return BalanceVerdict::NOT_PLACED;
    if (drop == core::round_to(total, 2)) return BalanceVerdict::STANDS;
    return BalanceVerdict::UNKNOWN;
}

BetFailure kind_of_refusal(std::string_view message) {
    if (core::contains_any(message, {"登录", "会话", "unauthorized", "agreement"})) {
        return BetFailure::SESSION;
    }
    if (core::contains_any(message, {"期间结束", "期间已结束", "已封盘", "validation_fail"})) {
        return BetFailure::PERIOD_CLOSED;
    }
    if (core::contains_any(
            message, {"无法获取平台期号", "平台未开盘", "平台期号状态异常", "平台期号暂不可用"})) {
        return BetFailure::PLATFORM_PERIOD;
    }
    return BetFailure::REJECTED;
}

}  // namespace zelmoro::platform
