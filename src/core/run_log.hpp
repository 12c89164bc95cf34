#pragma once

// The run log: what a run saw and did, one line per event, in one file per local day
// (run_YYYY-MM-DD.log) in the logs folder under the data folder; files older than the kept
// days are removed. The window and the terminal each open one for their run and hand it to
// the engine; nothing else holds it, so a test or a replay simply runs without one.
//
// A line reads "2026-12-15 17:08:11.123 投注 模拟 期号 ..." (local time of the log's clock,
// the event's tag, the text). Texts are composed by our own code from draws, decisions,
// records and the platform's reply messages; never write a request, a reply body, a header, a
// cookie or a settings value into it: the log must never hold a secret.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/models.hpp"
#include "core/outcome.hpp"

namespace zelmoro::core {

enum class RunEvent {
    START,       // a run started
    DRAW,        // a new draw seen
    DECISION,    // why a period is bet on or not
    BET,         // a bet placed or refused
    SETTLEMENT,  // a draw settled the pending bets
    STOP,        // a run stopped, with its reason
    GUARD,       // a protection acted
    WATCHDOG,    // an alarm raised or cleared
    ERROR,       // something failed
    NOTICE,      // a notice for the user's phone could not be sent
};

inline constexpr int RUN_LOG_KEEP_DAYS = 30;

// The tag that leads an event's lines ("投注", "看门狗", ...).
std::string_view run_event_tag(RunEvent event);

// The logs folder under the data folder (not created here).
std::filesystem::path get_logs_dir();

// How a poll loop tells a new draw: "第 {last} 期开奖 {numbers} · 下期 {next} {next time}".
std::string draw_seen_text(const CurrentDraw& draw);

class RunLog {
public:
    // Creates `folder` when missing and removes the day files older than `keep_days` (today
    // counts as one); a folder that cannot be made is a failure.
    static Result<std::shared_ptr<RunLog>> open(std::filesystem::path folder,
                                                std::shared_ptr<const Clock> clock,
                                                int keep_days = RUN_LOG_KEEP_DAYS);
    // Writes every line still queued before it returns.
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Any thread; never blocks on the disk: the line is queued and a thread of the log's own
    // writes it, to the file of the day of the clock's time, removing the files that fell out
    // of the kept days when the day changes. Line breaks in `text` become blanks. A line that
    // cannot be written (a full disk) is left out whole and the run goes on; standard error
    // says so once when lines start failing, and once when they go through again, which the
    // file also notes with the number of lines lost.
    void write(RunEvent event, std::string_view text);
    // Waits until the lines written before the call are in the file (or left out), at most
    // `limit`: at quit, since workers still running may keep the log alive past the end.
    void flush(std::chrono::milliseconds limit = std::chrono::seconds(5));

    const std::filesystem::path& folder() const;
    static std::filesystem::path day_file(const std::filesystem::path& folder, Day day);

private:
    struct Impl;
    explicit RunLog(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelmoro::core
