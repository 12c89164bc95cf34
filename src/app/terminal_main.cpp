// Zelmoro in the terminal: the settings beside the executable, the draw poll loop and the
// auto-bet engine in simulate mode, each decision printed as the status line would show it.
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/replay_command.hpp"
#include "betting/auto_bet_engine.hpp"
#include "betting/run_watchdog.hpp"
#include "core/app_paths.hpp"
#include "core/catalogue.hpp"
#include "core/clock.hpp"
#include "core/numbers.hpp"
#include "core/os/console.hpp"
#include "core/records_store.hpp"
#include "core/run_log.hpp"
#include "core/settings_file.hpp"
#include "core/utf8_path.hpp"
#include "feeds/draw_feed.hpp"
#include "feeds/expert_feed.hpp"
#include "feeds/poll_schedule.hpp"

namespace {

using namespace zelmoro;

std::atomic<bool> stop_requested{false};

void request_stop() { stop_requested = true; }

void print_line(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// Sleeps in short slices so Ctrl-C ends the run at once.
void wait_ms(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop_requested && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Outcomes of the records that were pending at the last look; `pending` is brought up to date.
std::vector<std::string> settled_since(std::set<std::string>& pending,
                                       core::RecordsStore& records) {
    std::vector<std::string> lines;
    std::set<std::string> still_pending;
    for (const auto& r : records.load_records(std::nullopt, false)) {
        if (r.status == core::BetStatus::PENDING) {
            still_pending.insert(r.id);
        } else if (pending.count(r.id) != 0) {
            lines.push_back("期号 " + r.issue + " 结算：" + std::string(core::value_of(r.status)) +
                            " 盈亏" + core::format_signed(r.profit_loss));
        }
    }
    pending = std::move(still_pending);
    return lines;
}

// Prints the watchdog's alarms and their all-clear notices and writes them to the run log
// (when there is one), from a thread of its own so that a tick that hangs is reported too.
std::jthread watch_run(betting::RunWatchdog& watchdog, std::shared_ptr<core::RunLog> run_log) {
    return std::jthread([&watchdog, run_log](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            for (const auto& event : watchdog.check()) {
                print_line((event.raised ? "!! " : "") + event.text);
                if (run_log) run_log->write(core::RunEvent::WATCHDOG, event.text);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
}

constexpr const char* USAGE =
    "用法：zelmoro-terminal [-h | --help]\n"
    "在终端以模拟投注运行自动投注：设置取自程序目录下的 config.json，投注记录写入其 data 文件夹，\n"
    "每期打印开奖与决策，Ctrl-C 结束。\n";

// Reports the store's write faults and the real bets it could not record, each once.
void report_record_faults(core::WriteFaultWatch& watch, const core::RecordsStore& records,
                          betting::AutoBetEngine& engine) {
    if (const auto change = watch.observe(records.write_fault())) print_line("  " + *change);
    for (const auto& bet : engine.take_unrecorded_bets()) print_line("  !!! " + bet);
}

int run() {
    core::configure_browser_location();
    const core::AppSettings settings = core::load_settings();
    const auto& lottery = core::get_lottery(settings.lot_code);
    const auto clock = std::make_shared<core::SystemClock>();
    const auto data_dir = core::prepare_data_dir();
    if (!data_dir) {
        std::fprintf(stderr, "zelmoro-terminal: %s\n", data_dir.error().c_str());
        return 1;
    }
    const auto records = std::make_shared<core::RecordsStore>(*data_dir, clock);
    core::WriteFaultWatch write_watch;
    const bool expert = core::normalize_bet_strategy(settings.bet_strategy) == "expert";

    print_line(std::string(core::APP_NAME) + " — " + lottery.name + " · " +
               core::position_names_for(lottery.lot_code)[settings.bet_position - 1] + " · " +
               std::to_string(settings.bet_code_count) + "码 · " +
               (expert ? "专家计划 " + core::expert_plan_label(settings.expert_plan) : "AI计划"));
    print_line("开奖数据：" + core::API_BASE() + "　记录：" + core::utf8_text(records->day_file()));
    if (settings.bet_mode == core::value_of(core::BetMode::REAL)) {
        print_line("真实投注需要在平台窗口中登录，终端模式以模拟投注运行");
    }

    std::shared_ptr<core::RunLog> run_log;
    if (auto opened = core::RunLog::open(core::get_logs_dir(), clock)) {
        run_log = *opened;
        print_line("运行日志：" + core::utf8_text(run_log->folder()));
    } else {
        print_line("运行日志不可用：" + opened.error());
    }
    const auto log = [&run_log](core::RunEvent event, const std::string& text) {
        if (run_log) run_log->write(event, text);
    };

    auto engine =
        std::make_shared<betting::AutoBetEngine>(settings, nullptr, records, clock, run_log);
    const auto started = engine->start(core::BetMode::SIMULATE);
    print_line(started.message);
    if (!started.success) return 1;

    betting::RunWatchdog watchdog(clock);
    watchdog.start(core::BetMode::SIMULATE);
    const std::jthread watcher = watch_run(watchdog, run_log);

    std::set<std::string> pending;
    settled_since(pending, *records);  // bets left pending earlier are reported when settled
    std::string last_issue;
    std::string last_message;
    std::string last_expert_message;
    std::string next_open_time;
    bool fetch_failing = false;
    while (!stop_requested && engine->running()) {
        if (const auto draw = feeds::fetch_current(lottery.lot_code, settings.request_timeout)) {
            watchdog.draw_polled(*draw);
            fetch_failing = false;
            next_open_time = draw->next_open_time;
            if (draw->last_issue != last_issue) {
                last_issue = draw->last_issue;
                const std::string seen = core::draw_seen_text(*draw);
                print_line(seen);
                log(core::RunEvent::DRAW, seen);
            }
            std::optional<feeds::ExpertSnapshot> snapshot;
            if (expert) snapshot = feeds::load_expert_snapshot(settings);
            if (snapshot && snapshot->message != last_expert_message) {
                last_expert_message = snapshot->message;
                print_line("  专家：" + snapshot->message);
            }
            engine->set_settings(settings);
            const auto message = engine->tick(draw, snapshot);
            watchdog.tick_finished();
            report_record_faults(write_watch, *records, *engine);
            // A tick that settles and then bets answers with the bet; show the settlement too.
            for (const auto& line : settled_since(pending, *records)) print_line("  " + line);
            if (message && *message != last_message) {
                last_message = *message;
                print_line("  " + *message);
            }
        } else {
            print_line("获取开奖失败，稍后重试");
            // Once per outage, not once per poll.
            if (!fetch_failing) log(core::RunEvent::ERROR, "获取开奖失败，稍后重试");
            fetch_failing = true;
        }
        wait_ms(feeds::poll_interval_ms(settings.poll_interval_ms, next_open_time, clock->now()));
    }
    if (engine->running()) engine->stop("已停止");
    print_line(engine->message());
    const auto stats = records->summarize_records_stats();
    print_line("今日 " + std::to_string(stats.win_count) + " 中 " +
               std::to_string(stats.loss_count) + " 未中 · 盈亏 " +
               core::format_signed(records->today_profit_loss()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    core::os::use_utf8_console();
    const std::vector<std::string> args = core::os::utf8_arguments(argc, argv);
    if (!args.empty() && args.front() == "replay") {
        return app::run_replay_command(std::span(args).subspan(1));
    }
    for (const auto& arg : args) {
        if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        std::fprintf(stderr, "zelmoro-terminal: 未知参数 %s\n%s", arg.c_str(), USAGE);
        return 2;
    }
    core::os::on_stop_request(request_stop);
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelmoro: %s\n", e.what());
        return 1;
    }
}
