/*
 * Renders one Notice in two forms: notice_text gives a robot a short readable message with Chinese
 * labels, while notice_body gives a plain webhook the raw values as JSON. The kind goes through
 * notice_kind_title for the first and notice_kind_value for the second. Only the JSON form carries
 * the figures, and neither shows the subject.
 */
#include "notify/notice.hpp"

#include "core/catalogue.hpp"

namespace zelmoro::notify {

std::string_view notice_kind_value(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::RUN_STARTED:
            return "run_started";
        case NoticeKind::RUN_STOPPED:
            return "run_stopped";
        case NoticeKind::ALARM:
            return "alarm";
        case NoticeKind::ALL_CLEAR:
            return "all_clear";
        case NoticeKind::DAILY_SUMMARY:
            return "daily_summary";
        case NoticeKind::REAL_BET:
            return "real_bet";
        case NoticeKind::TEST:
            return "test";
    }
    return "test";
}

std::string_view notice_kind_title(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::RUN_STARTED:
            return "运行开始";
        case NoticeKind::RUN_STOPPED:
            return "运行停止";
        case NoticeKind::ALARM:
            return "告警";
        case NoticeKind::ALL_CLEAR:
            return "告警解除";
        case NoticeKind::DAILY_SUMMARY:
            return "每日汇总";
        case NoticeKind::REAL_BET:
            return "真实投注";
        case NoticeKind::TEST:
            return "测试消息";
    }
    return "测试消息";
}

namespace {

// Any other mode gives an empty label, which notice_text leaves out.
std::string mode_label(const std::string& mode) {
    if (mode == "real") return "真实";
    if (mode == "simulate") return "模拟";
    return "";
}

}  // namespace

std::string notice_text(const Notice& notice) {
    std::string text = "【" + std::string(core::APP_NAME) + "】" +
                       std::string(notice_kind_title(notice.kind)) + "\n";
    text += "时间：" + notice.time + "\n";
    const std::string mode = mode_label(notice.mode);
    // The line appears when either part is known, and the separator only when both are: lottery
    // "A" with mode "real" gives "A · 真实", the mode alone just "真实".
    if (!notice.lottery.empty() || !mode.empty()) {
        text += "彩种：" + notice.lottery;
        if (!mode.empty()) text += (notice.lottery.empty() ? "" : " · ") + mode;
        text += "\n";
    }
    text += notice.message;
    return text;
}

// The mode stays as stored here rather than becoming its label, and empty fields are still sent,
// so the set of keys does not vary.
core::Json notice_body(const Notice& notice) {
    core::Json body = core::Json::object();
    body["event"] = notice_kind_value(notice.kind);
    body["time"] = notice.time;
    body["lottery"] = notice.lottery;
    body["mode"] = notice.mode;
    body["message"] = notice.message;
    body["figures"] = notice.figures;
    return body;
}

}  // namespace zelmoro::notify
