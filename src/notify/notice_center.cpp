/*
 * Decides which events become notices and hands them to the notifier. Run, alarm and bet events
 * each check their own setting, are built by _notice with the lottery and time, and pass through
 * _post, which drops them while the channel is unusable. check_summary instead builds a summary
 * from supplied figures once a day and records that day in a state file, to keep a restart from
 * sending it again. mutex_ guards settings_, the seen bets and the sent day.
 */
#include "notify/notice_center.hpp"

#include <algorithm>

#include "betting/stake_ladder.hpp"
#include "core/catalogue.hpp"
#include "core/files.hpp"
#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/records_store.hpp"

namespace zelmoro::notify {

// Due from the set time until the end of the local day, so a program started late still sends: at
// 21:30:07 the compared text is "21:30", which meets a setting of "21:30" and of "09:00". Text
// order equals time order only with zero-padded hours, and a setting that is no time of day is
// never due.
bool summary_due(std::string_view summary_time, core::TimePoint now,
                 const std::optional<core::Day>& sent_day) {
    if (!core::is_time_of_day(summary_time)) return false;
    if (sent_day && *sent_day == core::local_day(now)) return false;
    // "YYYY-MM-DD HH:MM:SS": the time of day compares as text.
    return std::string_view(core::format_local_time(now)).substr(11, 5) >= summary_time;
}

namespace {

core::Json mode_figures(const std::vector<core::BetRecord>& records, core::BetMode mode) {
    int bets = 0;
    int won = 0;
    int lost = 0;
    double staked = 0.0;
    double result = 0.0;
    for (const auto& r : records) {
        // Failed bets count nowhere, not even in the stake. Bets neither won nor lost count in
        // bets and staked but not in the win rate: 2 won, 1 lost and 2 open give 5 bets and 100 ×
        // 2 / 3 = 66.7.
        if (r.bet_mode != core::value_of(mode) || r.status == core::BetStatus::FAILED) continue;
        bets += 1;
        staked += r.amount;
        result += r.profit_loss;
        if (r.status == core::BetStatus::WON) won += 1;
        if (r.status == core::BetStatus::LOST) lost += 1;
    }
    core::Json figures = core::Json::object();
    figures["bets"] = bets;
    figures["won"] = won;
    figures["lost"] = lost;
    figures["win_rate"] = won + lost > 0 ? core::round_to(100.0 * won / (won + lost), 1) : 0.0;
    figures["staked"] = core::round_to(staked, 2);
    figures["profit_loss"] = core::round_to(result, 2);
    return figures;
}

// f must come from mode_figures: its keys are read without checking that they exist.
std::string mode_line(std::string_view label, const core::Json& f) {
    return std::string(label) + "：" + std::to_string(f["bets"].get<int>()) + " 注，中 " +
           std::to_string(f["won"].get<int>()) + "，胜率 " +
           core::format_fixed(f["win_rate"].get<double>(), 1) + "%，盈亏 " +
           core::format_signed(f["profit_loss"].get<double>()) + " 元";
}

}  // namespace

Notice summary_notice(const SummaryFigures& figures, const std::string& lottery,
                      core::TimePoint now) {
    Notice notice;
    notice.kind = NoticeKind::DAILY_SUMMARY;
    notice.time = core::format_local_time(now);
    notice.lottery = lottery;
    const core::Json simulated = mode_figures(figures.records, core::BetMode::SIMULATE);
    const core::Json real = mode_figures(figures.records, core::BetMode::REAL);
    // Steps count from zero here and from one for the reader: index 2 is shown as 3, which leaves
    // 0 free to mean that no step was reached. Records of both modes go in together.
    const auto deepest = betting::deepest_step_reached(figures.ladder, figures.records);
    notice.figures["simulate"] = simulated;
    notice.figures["real"] = real;
    notice.figures["deepest_ladder_step"] = deepest ? *deepest + 1 : 0;
    notice.figures["balance"] =
        figures.balance ? core::Json(core::round_to(*figures.balance, 2)) : core::Json(nullptr);
    notice.message = core::format_day(core::local_day(now)) + " 汇总\n" +
                     mode_line("模拟", simulated) + "\n" + mode_line("真实", real) + "\n" +
                     "最深倍投：" + (deepest ? "第 " + std::to_string(*deepest + 1) + " 级" : "无");
    if (figures.balance)
        notice.message += "\n余额：" + core::format_fixed(*figures.balance) + " 元";
    return notice;
}

Notice test_notice(const core::AppSettings& settings, core::TimePoint now) {
    Notice notice;
    notice.kind = NoticeKind::TEST;
    notice.time = core::format_local_time(now);
    notice.lottery = core::get_lottery(settings.lot_code).name;
    notice.message = "收到这条消息，说明通知设置正确。";
    return notice;
}

ChannelConfig channel_config_of(const core::AppSettings& settings) {
    return ChannelConfig{parse_channel_kind(settings.notify_channel), settings.notify_url,
                         settings.notify_secret};
}

namespace {

// A file that is missing, unreadable or not a JSON object gives no day, which summary_due takes as
// not sent yet.
std::optional<core::Day> read_sent_day(const std::filesystem::path& file) {
    const auto text = core::read_file(file);
    if (!text) return std::nullopt;
    const auto parsed = core::parse_json(*text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return core::parse_day(core::json_text_member(*parsed, "summary_day").value_or(""));
}

std::string bet_text(const core::BetRecord& r) {
    std::string codes;
    for (int code : r.codes) codes += (codes.empty() ? "" : ",") + std::to_string(code);
    if (r.status == core::BetStatus::FAILED) {
        return "期号 " + r.issue + " " + r.position_name + " [" + codes + "] 投注失败";
    }
    return "期号 " + r.issue + " " + r.position_name + " [" + codes + "] 单注" +
           core::format_amount(r.unit_amount) + "×" + std::to_string(r.code_count) + "=" +
           core::format_amount(r.amount) + "元 赔率" + core::format_fixed(r.odds, 3);
}

}  // namespace

// Members are initialised in the order the class declares them, not the order written here:
// state_file_ must be declared before summary_sent_day_, and clock_ and run_log_ before notifier_,
// whose arguments use clock_ and move run_log away. The notifier starts with an OFF channel, so
// _post drops everything until apply_settings sets a usable one.
NoticeCenter::NoticeCenter(std::shared_ptr<const core::Clock> clock,
                           std::shared_ptr<core::RunLog> run_log, std::filesystem::path state_file,
                           NotifierOptions options)
    : clock_(std::move(clock)),
      run_log_(run_log),
      state_file_(std::move(state_file)),
      summary_sent_day_(read_sent_day(state_file_)),
      notifier_(ChannelConfig{}, clock_, std::move(run_log), std::move(options)) {}

void NoticeCenter::apply_settings(const core::AppSettings& settings) {
    {
        const std::lock_guard lock(mutex_);
        settings_ = settings;
    }
    notifier_.set_channel(channel_config_of(settings));
}

std::string NoticeCenter::describe_channel() const {
    const ChannelConfig config = notifier_.channel();
    if (config.kind == ChannelKind::OFF) return "通知：未开启";
    if (!channel_ready(config)) {
        return "通知：" + std::string(channel_label(config.kind)) + "（未设置地址，不发送）";
    }
    const bool signs = !config.secret.empty() && config.kind != ChannelKind::WECOM;
    return "通知：" + std::string(channel_label(config.kind)) + (signs ? "（加签）" : "");
}

// Call with mutex_ held, since it reads settings_ without locking.
Notice NoticeCenter::_notice(NoticeKind kind, std::string mode, std::string message) const {
    Notice notice;
    notice.kind = kind;
    notice.time = core::format_local_time(clock_->now());
    notice.lottery = core::get_lottery(settings_.lot_code).name;
    notice.mode = std::move(mode);
    notice.message = std::move(message);
    return notice;
}

void NoticeCenter::_post(Notice notice) {
    if (channel_ready(notifier_.channel())) notifier_.post(std::move(notice));
}

void NoticeCenter::run_started(core::BetMode mode, const std::string& message) {
    const std::lock_guard lock(mutex_);
    if (!settings_.notify_run) return;
    _post(_notice(NoticeKind::RUN_STARTED, std::string(core::value_of(mode)), message));
}

std::string_view stop_kind_title(betting::StopKind kind) {
    using betting::StopKind;
    switch (kind) {
        case StopKind::USER:
            return "手动停止";
        case StopKind::PROFIT_TARGET:
            return "达到盈利目标";
        case StopKind::LOSS_LIMIT:
            return "达到止损";
        case StopKind::GUARD_LOSS_STREAK:
            return "连输保护";
        case StopKind::GUARD_STAKE_CAP:
            return "单注上限保护";
        case StopKind::GUARD_DRAWDOWN:
            return "回撤保护";
        case StopKind::COOLDOWN:
            return "冷静期";
        case StopKind::NOT_SIGNED_IN:
            return "未登录购彩平台";
        case StopKind::OUTCOME_UNCONFIRMED:
            return "真实投注结果未确认，需要您查看";
        case StopKind::BET_FAILED:
            return "真实投注失败";
        case StopKind::SESSION_LOST:
            return "平台会话丢失";
    }
    return "手动停止";
}

void NoticeCenter::run_stopped(core::BetMode mode, const betting::StopReason& reason) {
    const std::lock_guard lock(mutex_);
    if (!settings_.notify_run) return;
    Notice notice =
        _notice(NoticeKind::RUN_STOPPED, std::string(core::value_of(mode)),
                "停止原因：" + std::string(stop_kind_title(reason.kind)) + "\n" + reason.message);
    notice.figures["stop_kind"] = betting::key_of(reason.kind);
    _post(std::move(notice));
}

void NoticeCenter::watch_event(const betting::WatchEvent& event) {
    const std::lock_guard lock(mutex_);
    if (!settings_.notify_alarms) return;
    Notice notice =
        _notice(event.raised ? NoticeKind::ALARM : NoticeKind::ALL_CLEAR, "", event.text);
    // The subject depends on the alarm, not on whether it was raised or cleared, so an all-clear
    // can replace its own alarm while that still waits.
    notice.subject = "alarm:" + std::to_string(static_cast<int>(event.alarm));
    _post(std::move(notice));
}

void NoticeCenter::records_seen(std::span<const core::BetRecord> today) {
    const std::lock_guard lock(mutex_);
    // The first call only fills the set, so bets already in the records by then, such as those
    // from before a restart, are not announced.
    const bool first_look = !real_bets_seen_;
    if (first_look) real_bets_seen_.emplace();
    // Oldest first, as they were placed.
    for (auto it = today.rbegin(); it != today.rend(); ++it) {
        if (it->bet_mode != core::value_of(core::BetMode::REAL)) continue;
        // Insertion must come before the other tests: on the first look it records the id, and
        // with the setting off it keeps old bets from being announced in a burst once the setting
        // is turned on.
        if (!real_bets_seen_->insert(it->id).second || first_look) continue;
        if (!settings_.notify_real_bets) continue;
        Notice notice = _notice(NoticeKind::REAL_BET, "real", bet_text(*it));
        notice.figures = {{"issue", it->issue},      {"codes", it->codes},
                          {"unit", it->unit_amount}, {"amount", it->amount},
                          {"odds", it->odds},        {"status", core::value_of(it->status)}};
        _post(std::move(notice));
    }
}

bool NoticeCenter::wants_real_bets() const {
    const std::lock_guard lock(mutex_);
    return settings_.notify_real_bets && channel_ready(notifier_.channel());
}

void NoticeCenter::check_summary(const std::function<SummaryFigures()>& figures) {
    const std::lock_guard lock(mutex_);
    const auto now = clock_->now();
    // Checked before the day is marked, so a summary stays due while the setting is off or the
    // channel unusable.
    if (!settings_.notify_summary || !channel_ready(notifier_.channel()) ||
        !summary_due(settings_.notify_summary_time, now, summary_sent_day_)) {
        return;
    }
    // The day is marked, in memory and on disk, before the notice is posted, so a crash in between
    // loses one summary instead of sending two. If the write fails, the copy in memory still
    // prevents a repeat until the process restarts.
    summary_sent_day_ = core::local_day(now);
    const core::Json state = {{"summary_day", core::format_day(*summary_sent_day_)}};
    if (auto written = core::write_file_atomically(state_file_, core::dump_json_pretty(state));
        !written && run_log_) {
        run_log_->write(core::RunEvent::NOTICE, "无法记下今日汇总已发送：" + written.error());
    }
    // figures runs only when a summary is due, and with mutex_ held, so it must not wait on
    // anything that needs this object's lock.
    notifier_.post(summary_notice(figures(), core::get_lottery(settings_.lot_code).name, now));
}

}  // namespace zelmoro::notify
