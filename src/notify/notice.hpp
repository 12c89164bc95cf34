#pragma once

#include <string>
#include <string_view>

#include "core/json_value.hpp"

// One message for the user's phone: what happened, when, on which lottery and in which mode.
// Built only from our own texts and figures: never a password, token, cookie, ticket or a
// channel's address.
namespace zelmoro::notify {

enum class NoticeKind { RUN_STARTED, RUN_STOPPED, ALARM, ALL_CLEAR, DAILY_SUMMARY, REAL_BET, TEST };

// The event kind of the plain webhook's body: "run_started", "run_stopped", "alarm",
// "all_clear", "daily_summary", "real_bet", "test".
std::string_view notice_kind_value(NoticeKind kind);
// Its heading in a robot's text: "运行开始", "运行停止", "告警", ...
std::string_view notice_kind_title(NoticeKind kind);

struct Notice {
    NoticeKind kind = NoticeKind::TEST;
    std::string time;     // local "YYYY-MM-DD HH:MM:SS"
    std::string lottery;  // the lottery's name; empty when none applies
    std::string mode;     // "simulate" or "real"; empty outside a run
    std::string message;  // may span lines
    core::Json figures = core::Json::object();
    // Notices of one subject (an alarm, the run) waiting together are merged into the latest;
    // empty: never merged.
    std::string subject;
};

// What a robot shows: the heading, the time, the lottery and mode, then the message.
std::string notice_text(const Notice& notice);
// The plain webhook's body: {"event", "time", "lottery", "mode", "message", "figures"}.
core::Json notice_body(const Notice& notice);

}  // namespace zelmoro::notify
