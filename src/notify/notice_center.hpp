#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "betting/run_watchdog.hpp"
#include "betting/stake_ladder.hpp"
#include "betting/stop_reason.hpp"
#include "core/clock.hpp"
#include "core/models.hpp"
#include "core/run_log.hpp"
#include "notify/notifier.hpp"

// What the user hears on the phone, decided from what the window or the terminal sees: the run
// started and stopped, the watchdog's alarms and all-clears, every real bet when asked, and the
// day's summary once at the time set. Each event the settings leave out sends nothing; so does
// the channel "off". Every call only queues: a notice never holds up a bet.
namespace zelmoro::notify {

// The summary is due once its time of day has passed on a day it was not sent yet.
bool summary_due(std::string_view summary_time, core::TimePoint now,
                 const std::optional<core::Day>& sent_day);

// What the day's summary tells; the records are the day's, of every mode.
struct SummaryFigures {
    std::vector<core::BetRecord> records;
    betting::LadderRule ladder;
    // The platform's balance when signed in; absent otherwise.
    std::optional<double> balance;
};

Notice summary_notice(const SummaryFigures& figures, const std::string& lottery,
                      core::TimePoint now);

// The card's "发送测试消息": says the settings reach the phone.
Notice test_notice(const core::AppSettings& settings, core::TimePoint now);

// What a stop of that kind is called in a notice: "手动停止", "达到止损", ...
std::string_view stop_kind_title(betting::StopKind kind);

// The file in the data folder that keeps the day of the last summary.
inline constexpr const char* NOTICE_STATE_FILE = "notices.json";

class NoticeCenter {
public:
    // `state_file` keeps the day of the last summary, so a restart does not send it again.
    NoticeCenter(std::shared_ptr<const core::Clock> clock, std::shared_ptr<core::RunLog> run_log,
                 std::filesystem::path state_file, NotifierOptions options = {});

    // The channel, its address and secret, and the events chosen.
    void apply_settings(const core::AppSettings& settings);
    // "通知：钉钉机器人（加签）" or "通知：未开启" (never the address).
    std::string describe_channel() const;

    void run_started(core::BetMode mode, const std::string& message);
    void run_stopped(core::BetMode mode, const betting::StopReason& reason);
    void watch_event(const betting::WatchEvent& event);
    // Today's records after a tick: real bets not seen before are told when asked; the first
    // look only learns what is there.
    void records_seen(std::span<const core::BetRecord> today);
    // Every real bet is to be told: the caller need not look at the records otherwise.
    bool wants_real_bets() const;
    // About once a second; `figures` is asked only when the summary is due.
    void check_summary(const std::function<SummaryFigures()>& figures);

    const Notifier& notifier() const { return notifier_; }

private:
    Notice _notice(NoticeKind kind, std::string mode, std::string message) const;
    void _post(Notice notice);

    std::shared_ptr<const core::Clock> clock_;
    std::shared_ptr<core::RunLog> run_log_;
    std::filesystem::path state_file_;
    mutable std::mutex mutex_;
    core::AppSettings settings_;
    std::optional<core::Day> summary_sent_day_;
    std::optional<std::set<std::string>> real_bets_seen_;
    Notifier notifier_;
};

ChannelConfig channel_config_of(const core::AppSettings& settings);

}  // namespace zelmoro::notify
