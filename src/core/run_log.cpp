// spdlog does the queueing, the writer thread, the line format and the file handling. The day
// files are a sink of our own rather than spdlog's daily sink, which reads the system clock to
// decide when to rotate (a log on another clock, as in the tests, would rotate at the wrong
// moment) and removes old files only when it rotates while running, counting back over
// consecutive days: a program started every morning would never remove any file, and a gap of
// a day without a run would hide all older files from it. Here the files are kept by date.
//
// Nothing goes through spdlog's global registry: the logger and its thread pool belong to the
// RunLog, so two logs (the window's and a test's) never meet.
#include "core/run_log.hpp"

#include <spdlog/async_logger.h>
#include <spdlog/details/file_helper.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/app_paths.hpp"
#include "core/utf8_path.hpp"

namespace zelmoro::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view FILE_PREFIX = "run_";
constexpr std::string_view FILE_SUFFIX = ".log";
constexpr const char* LINE_PATTERN = "%Y-%m-%d %H:%M:%S.%e %v";
// Lines waiting for the writer thread. A stalled disk overwrites the oldest of them rather than
// hold up a caller, which may be the GUI thread.
constexpr std::size_t QUEUED_LINES = 8192;

std::optional<Day> day_of_log_file(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.size() != FILE_PREFIX.size() + 10 + FILE_SUFFIX.size() ||
        !name.starts_with(FILE_PREFIX) || !name.ends_with(FILE_SUFFIX)) {
        return std::nullopt;
    }
    return parse_day(std::string_view(name).substr(FILE_PREFIX.size(), 10));
}

// A file that cannot be removed now is tried again at the next day change or start.
void remove_expired_days(const fs::path& folder, Day today, int keep_days) {
    const auto oldest_kept = std::chrono::sys_days(today) - std::chrono::days(keep_days - 1);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto day = day_of_log_file(it->path());
        if (day && std::chrono::sys_days(*day) < oldest_kept) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

// Appends each line to the file of its own time's local day. A line that cannot be written
// (a full disk) is left out whole, never torn; the first such line is reported on standard
// error, and once lines go through again, the gap is noted in the file and on standard error.
class DayFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    DayFileSink(fs::path folder, int keep_days)
        : folder_(std::move(folder)), keep_days_(keep_days) {}

    // Waits until `count` lines in all have been handled (written or left out), at most
    // `limit`.
    void wait_handled(std::uint64_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(handled_mutex_);
        handled_changed_.wait_for(lock, limit, [&] { return handled_ >= count; });
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const Day day = local_day(msg.time);
        if (lost_ > 0) note_gap(msg, day);
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        if (const auto failure = append(day, line)) {
            if (lost_ == 0) {
                lost_since_ = msg.time;
                std::fprintf(stderr, "运行日志无法写入，恢复后会再说明：%s\n", failure->c_str());
            }
            ++lost_;
        }
        {
            std::lock_guard lock(handled_mutex_);
            ++handled_;
        }
        handled_changed_.notify_all();
    }

    void flush_() override {}

private:
    // Once the file takes lines again, it is told how many it missed, and so is the user.
    void note_gap(const spdlog::details::log_msg& msg, Day day) {
        const std::string gap = "运行日志自 " + format_local_time(lost_since_) + " 起有 " +
                                std::to_string(lost_) + " 行未能写入";
        const std::string text = std::string(run_event_tag(RunEvent::ERROR)) + " " + gap;
        spdlog::memory_buf_t note;
        formatter_->format(spdlog::details::log_msg(msg.time, {}, msg.logger_name, msg.level, text),
                           note);
        if (append(day, note)) return;
        std::fprintf(stderr, "%s，现已恢复写入\n", gap.c_str());
        lost_ = 0;
    }

    // Absent when the whole line reached the file; otherwise why not, and none of it did.
    std::optional<std::string> append(Day day, const spdlog::memory_buf_t& line) {
        const auto path = RunLog::day_file(folder_, day);
        std::size_t before = 0;
        try {
            if (day != open_day_) {
                file_.close();
                open_day_.reset();
                file_.open(path);
                open_day_ = day;
                remove_expired_days(folder_, day, keep_days_);
            }
            before = file_.size();
            file_.write(line);
            // Each line reaches the file at once: the log is read after a crash.
            file_.flush();
            return std::nullopt;
        } catch (const spdlog::spdlog_ex& e) {
            // Part of the line may have reached the file: closing drops what is still
            // buffered, and the file is cut back to the lines before it.
            const bool was_open = open_day_ == day;
            file_.close();
            open_day_.reset();
            std::error_code ignored;
            if (was_open) fs::resize_file(path, before, ignored);
            return e.what();
        }
    }

    fs::path folder_;
    int keep_days_;
    std::optional<Day> open_day_;
    spdlog::details::file_helper file_;
    std::uint64_t lost_ = 0;
    spdlog::log_clock::time_point lost_since_;
    std::mutex handled_mutex_;
    std::condition_variable handled_changed_;
    std::uint64_t handled_ = 0;
};

}  // namespace

std::string_view run_event_tag(RunEvent event) {
    switch (event) {
        case RunEvent::START:
            return "启动";
        case RunEvent::DRAW:
            return "开奖";
        case RunEvent::DECISION:
            return "决策";
        case RunEvent::BET:
            return "投注";
        case RunEvent::SETTLEMENT:
            return "结算";
        case RunEvent::STOP:
            return "停止";
        case RunEvent::GUARD:
            return "保护";
        case RunEvent::WATCHDOG:
            return "看门狗";
        case RunEvent::ERROR:
            return "错误";
        case RunEvent::NOTICE:
            return "通知";
    }
    return "事件";
}

fs::path get_logs_dir() { return get_data_dir() / "logs"; }

std::string draw_seen_text(const CurrentDraw& draw) {
    std::string numbers;
    for (int n : draw.numbers) numbers += (numbers.empty() ? "" : " ") + std::to_string(n);
    return "第 " + draw.last_issue + " 期开奖 " + numbers + " · 下期 " + draw.next_issue + " " +
           draw.next_open_time;
}

struct RunLog::Impl {
    fs::path folder;
    std::shared_ptr<const Clock> clock;
    // Declared before the logger: destroyed after it, joining its thread once the queue is
    // written out.
    std::shared_ptr<spdlog::details::thread_pool> pool;
    std::shared_ptr<DayFileSink> sink;
    std::shared_ptr<spdlog::async_logger> logger;
    std::atomic<std::uint64_t> posted{0};
};

Result<std::shared_ptr<RunLog>> RunLog::open(fs::path folder, std::shared_ptr<const Clock> clock,
                                             int keep_days) {
    using Answer = Result<std::shared_ptr<RunLog>>;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
        return Answer::failure("无法创建日志文件夹 " + utf8_text(folder) +
                               (ec ? "：" + ec.message() : ""));
    }
    keep_days = std::max(keep_days, 1);
    remove_expired_days(folder, local_day(clock->now()), keep_days);

    auto impl = std::make_unique<Impl>();
    impl->folder = std::move(folder);
    impl->clock = std::move(clock);
    impl->pool = std::make_shared<spdlog::details::thread_pool>(QUEUED_LINES, 1);
    impl->sink = std::make_shared<DayFileSink>(impl->folder, keep_days);
    impl->logger = std::make_shared<spdlog::async_logger>(
        "run", impl->sink, impl->pool, spdlog::async_overflow_policy::overrun_oldest);
    impl->logger->set_pattern(LINE_PATTERN);
    return Answer::success(std::shared_ptr<RunLog>(new RunLog(std::move(impl))));
}

RunLog::RunLog(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RunLog::~RunLog() {
    impl_->logger.reset();
    impl_->pool.reset();
}

void RunLog::write(RunEvent event, std::string_view text) {
    std::string line(run_event_tag(event));
    line += ' ';
    line += text;
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    impl_->posted.fetch_add(1);
    impl_->logger->log(impl_->clock->now(), spdlog::source_loc{}, spdlog::level::info, line);
}

void RunLog::flush(std::chrono::milliseconds limit) {
    // Lines the queue dropped for want of room never reach the sink.
    impl_->sink->wait_handled(impl_->posted.load() - impl_->pool->overrun_counter(), limit);
}

const fs::path& RunLog::folder() const { return impl_->folder; }

fs::path RunLog::day_file(const fs::path& folder, Day day) {
    return folder / (std::string(FILE_PREFIX) + format_day(day) + std::string(FILE_SUFFIX));
}

}  // namespace zelmoro::core
