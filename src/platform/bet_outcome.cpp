#include "platform/bet_outcome.hpp"

#include "core/text.hpp"

namespace zelmoro::platform {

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
