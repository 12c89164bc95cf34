/*
 * Sorts engine and strategy messages by the words they hold and decides which of several competing
 * texts is on display. The free functions test a trimmed message, and _resolve_auto_status turns
 * the first candidate that qualifies into the line's text. StatusLine keeps that text next to an
 * alarm, a stop notice and a guard notice, and every accepted write ends in _show, which works out
 * the visible text again from all four. The placing text also starts a timer that brings the line
 * back to idle.
 */
#include "ui/strategy/status_line.hpp"

#include "core/catalogue.hpp"
#include "core/text.hpp"

namespace zelmoro::ui {

namespace {

constexpr std::size_t STATUS_WIDTH = 72;

bool is_operational_keyword_text(std::string_view text) {
    return core::contains_any(
        text,
        {"余额",     "封盘",     "跳过",       "投注失败", "投注未成功", "未成功", "平台", "期号",
         "开盘",     "距封盘",   "等待下一期", "等待平台", "盈利目标",   "止损",   "登录", "会话",
         "选码失败", "推理失败", "不足",       "重试",     "401",        "402",    "406"});
}

}  // namespace

bool _is_bet_placing_msg(std::string_view text) {
    const auto trimmed = core::trim(text);
    // Both the prefix and a stake marker are needed: "真实：单注 2" is a placing message, "真实：余额" is
    // not.
    return (core::starts_with(trimmed, "模拟：") || core::starts_with(trimmed, "真实：")) &&
           core::contains_any(trimmed, {"单注", "×"});
}

bool _is_settle_msg(std::string_view text) {
    const auto trimmed = core::trim(text);
    return trimmed.find("开奖") != std::string::npos && trimmed.find("期号") != std::string::npos;
}

bool _is_operational_bet_hint(std::string_view text) {
    const auto trimmed = core::trim(text);
    // Settle messages must be ruled out before the keyword test: each one holds "期号", which is
    // itself a keyword, so it would otherwise pass as operational.
    if (trimmed.empty() || _is_bet_placing_msg(trimmed) || _is_settle_msg(trimmed)) {
        return false;
    }
    return is_operational_keyword_text(trimmed) || core::starts_with(trimmed, "已达") ||
           trimmed.find("已停止") != std::string::npos;
}

std::string _strategy_operational_hint(std::string_view bet_strategy,
                                       std::string_view expert_status_message,
                                       std::string_view ai_plan_status_message) {
    const bool ai = core::normalize_bet_strategy(bet_strategy) == "ai";
    auto hint = core::trim(ai ? ai_plan_status_message : expert_status_message);
    return _is_operational_bet_hint(hint) ? hint : std::string{};
}

std::string _stopped_auto_status(std::string_view engine_message) {
    const auto reason = core::trim(engine_message);
    if (reason.empty() || reason == "未启动") {
        return AUTO_STATUS_IDLE;
    }
    // A reason that already says "停止" stays as it is, so the line does not say it twice.
    if (reason.find("停止") != std::string::npos) {
        return core::utf8_prefix(reason, STATUS_WIDTH);
    }
    return core::utf8_prefix("已停止：" + reason, STATUS_WIDTH);
}

std::string _resolve_auto_status(const std::optional<std::string>& engine_message,
                                 std::string_view strategy_hint) {
    const std::string_view engine_text =
        engine_message ? std::string_view{*engine_message} : std::string_view{};
    // An engine text of neither kind does not end the search: with "期号 1 开奖" from the engine and
    // "等待平台" as the hint, the result is "等待平台".
    for (std::string_view candidate : {engine_text, strategy_hint}) {
        const auto text = core::trim(candidate);
        if (text.empty()) {
            continue;
        }
        if (_is_bet_placing_msg(text)) {
            return AUTO_STATUS_PLACING;
        }
        if (_is_operational_bet_hint(text)) {
            return core::utf8_prefix(text, STATUS_WIDTH);
        }
    }
    return AUTO_STATUS_IDLE;
}

StatusLine::StatusLine(EventLoop& loop, std::function<void(const std::string&, bool)> show)
    : loop_(loop), show_(std::move(show)) {}

// The pending job holds this object's pointer, so it must not outlive it.
StatusLine::~StatusLine() { cancel_timer(loop_, _auto_status_clear_job); }

void StatusLine::_set_auto_status(const std::optional<std::string>& engine_message,
                                  std::string_view strategy_hint) {
    const auto text = _resolve_auto_status(engine_message, strategy_hint);
    // Without this, an older timer would cut a new placing text short: placing messages at 0 and
    // 2000 ms should clear at 4500 ms, not at 2500.
    cancel_timer(loop_, _auto_status_clear_job);
    set_text(text);
    if (text == AUTO_STATUS_PLACING) {
        _auto_status_clear_job =
            loop_.schedule(AUTO_STATUS_PLACING_MS, [this] { _clear_transient_auto_status(); });
    }
}

void StatusLine::set_text(const std::string& text) {
    auto_status_ = text;
    _show();
}

void StatusLine::set_alarm(const std::string& alarm) {
    if (alarm == alarm_) return;
    alarm_ = alarm;
    _show();
}

void StatusLine::set_guard_notice(const std::string& notice) {
    if (notice == guard_notice_) return;
    guard_notice_ = notice;
    _show();
}

void StatusLine::set_stop_notice(const std::string& notice) {
    if (notice == stop_notice_) return;
    stop_notice_ = notice;
    _show();
}

std::string StatusLine::shown() const {
    if (!alarm_.empty()) return alarm_;
    if (!stop_notice_.empty()) return stop_notice_;
    if (auto_status_ == AUTO_STATUS_IDLE && !guard_notice_.empty()) return guard_notice_;
    return auto_status_;
}

void StatusLine::_show() const { show_(shown(), !alarm_.empty() || !stop_notice_.empty()); }

void StatusLine::_clear_transient_auto_status() {
    _auto_status_clear_job = 0;
    // set_text leaves the timer running, so another text may stand here by now; that one is kept.
    if (auto_status_ == AUTO_STATUS_PLACING) {
        set_text(AUTO_STATUS_IDLE);
    }
}

}  // namespace zelmoro::ui
