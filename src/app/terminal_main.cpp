// Zelmoro in the terminal: the settings beside the executable, the draw poll loop and the
// auto-bet engine in simulate mode, each decision printed as the status line would show it.
#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/replay_command.hpp"
#include "app/terminal_books.hpp"
#include "betting/auto_bet_engine.hpp"
#include "betting/run_watchdog.hpp"
#include "core/app_paths.hpp"
#include "core/catalogue.hpp"
#include "core/clock.hpp"
#include "core/data_folder_lock.hpp"
#include "core/numbers.hpp"
#include "core/os/console.hpp"
#include "core/records_store.hpp"
#include "core/run_log.hpp"
#include "core/settings_file.hpp"
#include "core/utf8_path.hpp"
#include "feeds/draw_feed.hpp"
#include "feeds/expert_feed.hpp"
#include "feeds/poll_schedule.hpp"
#include "notify/notice_center.hpp"

namespace {

using namespace zelmoro;

// The link between the stop handler and the main loop. It is atomic because the handler can
// interrupt the loop or run beside it; nothing sets it back to false.
std::atomic<bool> stop_requested{false};

void request_stop() { stop_requested = true; }

// Flushes after each line, because stdout into a pipe or file is usually buffered in blocks and
// would show decisions late.
void print_line(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// Sleeps in short slices so Ctrl-C ends the run at once.
void wait_ms(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop_requested && std::chrono::steady_clock::now() < until) {
        // The slice bounds the delay: a stop request is noticed after about 50 ms, however long
        // the wait. A wait of zero or less returns at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Prints the watchdog's alarms and their all-clear notices, writes them to the run log (when
// there is one) and sends them on with the day's summary, from a thread of its own so that a
// tick that hangs is reported too.
std::jthread watch_run(betting::RunWatchdog& watchdog, std::shared_ptr<core::RunLog> run_log,
                       notify::NoticeCenter& notices,
                       std::function<notify::SummaryFigures()> summary_figures) {
    // The jthread passes its stop token to the lambda, and its destructor requests the stop and
    // joins. The watchdog and the notice centre are held by reference and must outlive the
    // returned thread; the run log is shared, so it stays alive by itself.
    return std::jthread(
        [&watchdog, run_log, &notices,
         summary_figures = std::move(summary_figures)](const std::stop_token& stop) {
            while (!stop.stop_requested()) {
                for (const auto& event : watchdog.check()) {
                    print_line((event.raised ? "!! " : "") + event.text);
                    if (run_log) run_log->write(core::RunEvent::WATCHDOG, event.text);
                    notices.watch_event(event);
                }
                // Receives the function rather than finished figures, so the records need not be
                // loaded on every round of this loop.
                notices.check_summary(summary_figures);
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
}

// Names the folders this copy really uses (a build folder, or an installed program's in the
// user's home), without making any of them.
std::string usage() {
    const auto layout = core::get_app_layout();
    const auto data = layout.data_root / "data";
    return "用法：zelmoro-terminal [-h | --help] [--from-first-step]\n"
           "      zelmoro-terminal replay ...    回测过去几天的开奖（replay --help 查看用法）\n"
           "在终端以模拟投注运行自动投注，每期打印开奖与决策，Ctrl-C 结束并打印本次运行的盈亏。\n"
           "倍投接着上次运行停下时的级数；--from-first-step 从第1级开始。\n"
           "设置文件：" +
           (layout.config_dir / "config.json").string() +
           "\n"
           "投注记录：" +
           (data / "records_YYYY-MM-DD.json").string() + "\n运行日志：" + (data / "logs").string() +
           "\n";
}

// Reports the store's write faults and the real bets it could not record, each once.
void report_record_faults(core::WriteFaultWatch& watch, const core::RecordsStore& records,
                          betting::AutoBetEngine& engine) {
    if (const auto change = watch.observe(records.write_fault())) print_line("  " + *change);
    for (const auto& bet : engine.take_unrecorded_bets()) print_line("  !!! " + bet);
}

// Prepares the data folder, starts the engine and then repeats poll, tick and wait until Ctrl-C or
// until the engine stops by itself. Returns 1 if the folder, its lock or the engine refuses at the
// start, and 0 once the loop has run, whatever ended it.
int run(betting::LadderStart ladder) {
    core::configure_browser_location();
    const core::AppSettings settings = core::load_settings();
    const auto& lottery = core::get_lottery(settings.lot_code);
    const auto clock = std::make_shared<core::SystemClock>();
    const auto data_dir = core::prepare_data_dir();
    if (!data_dir) {
        std::fprintf(stderr, "zelmoro-terminal: %s\n", data_dir.error().c_str());
        return 1;
    }
    // Taken before the records store is created and held by this local until run returns, so the
    // store is used only while the folder is locked.
    const auto folder_lock = core::DataFolderLock::acquire(*data_dir, "zelmoro-terminal");
    if (!folder_lock) {
        std::fprintf(stderr, "zelmoro-terminal: %s\n", folder_lock.error().c_str());
        return 1;
    }
    const auto records = std::make_shared<core::RecordsStore>(*data_dir, clock);
    core::WriteFaultWatch write_watch;
    const bool expert = core::normalize_bet_strategy(settings.bet_strategy) == "expert";

    // Positions in the settings count from 1 and the list of names from 0, so position 1 reads
    // index 0.
    print_line(std::string(core::APP_NAME) + " — " + lottery.name + " · " +
               core::position_names_for(lottery.lot_code)[settings.bet_position - 1] + " · " +
               std::to_string(settings.bet_code_count) + "码 · " +
               (expert ? "专家计划 " + core::expert_plan_label(settings.expert_plan) : "AI计划"));
    print_line("开奖数据：" + core::API_BASE() + "　记录：" + core::utf8_text(records->day_file()));
    // Only a notice: the engine, the watchdog and the notices below are all given SIMULATE,
    // whatever the settings say.
    if (settings.bet_mode == core::value_of(core::BetMode::REAL)) {
        print_line("真实投注需要在平台窗口中登录，终端模式以模拟投注运行");
    }

    // Stays null when the log cannot be opened, and the run goes on without it. Code that writes
    // to it has to test the pointer first, as the lambda below and the watcher thread do.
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

    notify::NoticeCenter notices(clock, run_log, *data_dir / notify::NOTICE_STATE_FILE);
    notices.apply_settings(settings);
    print_line(notices.describe_channel());

    auto engine =
        std::make_shared<betting::AutoBetEngine>(settings, nullptr, records, clock, run_log);
    const auto started = engine->start(core::BetMode::SIMULATE, false, ladder);
    print_line(started.message);
    // Leaves before the watchdog, the watcher thread and the start notice exist, so a refused
    // start has nothing to undo.
    if (!started.success) return 1;
    notices.run_started(core::BetMode::SIMULATE, started.message);

    betting::RunWatchdog watchdog(clock);
    watchdog.start(core::BetMode::SIMULATE);
    // Declared after the watchdog, the notices, the records and the settings, so it is destroyed
    // first: the thread is joined while everything it refers to still exists. The figures function
    // runs on that thread, beside the main loop.
    const std::jthread watcher = watch_run(watchdog, run_log, notices, [&records, &settings] {
        auto today = records->load_records(std::nullopt, false);
        // The balance is the configured simulated balance plus the day's profit or loss: 1000 with
        // a day of +32.25 gives 1032.25. It is worked out before the records are moved into the
        // result.
        const double balance = settings.simulate_balance + core::profit_loss_of(today, false, true);
        return notify::SummaryFigures{std::move(today), betting::ladder_rule_of(settings), balance};
    });

    app::TerminalBooks books;
    const auto today = [&records] { return records->load_records(std::nullopt, false); };
    // Bets already in the day file become known before the first tick, so they count as others,
    // and those still pending are followed until they settle.
    books.look_before_tick(today());
    std::string last_issue;
    std::string last_message;
    std::string last_expert_message;
    std::string next_open_time;
    bool fetch_failing = false;
    // Two things end the loop: the stop request, and an engine that has stopped itself during a
    // tick.
    while (!stop_requested && engine->running()) {
        if (const auto draw = feeds::fetch_current(lottery.lot_code, settings.request_timeout)) {
            watchdog.draw_polled(*draw);
            fetch_failing = false;
            // Kept outside the loop body, so after a failed fetch the wait is still worked out
            // from the last known opening time.
            next_open_time = draw->next_open_time;
            // Guards only the printing and logging. The engine ticks on every successful poll,
            // also when the issue is the same as before.
            if (draw->last_issue != last_issue) {
                last_issue = draw->last_issue;
                const std::string seen = core::draw_seen_text(*draw);
                print_line(seen);
                log(core::RunEvent::DRAW, seen);
            }
            std::optional<feeds::ExpertSnapshot> snapshot;
            // Loaded on each poll under the expert strategy; otherwise the engine gets an empty
            // optional.
            if (expert) snapshot = feeds::load_expert_snapshot(settings);
            if (snapshot && snapshot->message != last_expert_message) {
                last_expert_message = snapshot->message;
                print_line("  专家：" + snapshot->message);
            }
            engine->set_settings(settings);
            // Looks again right before the tick, since the fetches above take time. A bet another
            // program wrote meanwhile would otherwise appear new after the tick and be counted as
            // the run's own.
            books.look_before_tick(today());
            const auto message = engine->tick(draw, snapshot);
            // Follows the tick directly, so a tick that never returns never reports as finished to
            // the watchdog, whose checks go on in the other thread.
            watchdog.tick_finished();
            report_record_faults(write_watch, *records, *engine);
            // A tick that settles and then bets answers with the bet; show the settlement too.
            for (const auto& line : books.look_after_tick(today(), message)) {
                print_line("  " + line);
            }
            // Ticks within one issue can repeat the same message, so it is printed only when it
            // differs from the last one shown.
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
        // The wait depends on the configured interval, the next opening time and the present time,
        // and a stop request cuts it short.
        wait_ms(feeds::poll_interval_ms(settings.poll_interval_ms, next_open_time, clock->now()));
    }
    // Still running here means that the user ended the loop. An engine that stopped itself keeps
    // its own message and reason, which the next lines print and pass on.
    if (engine->running()) engine->stop("已停止");
    print_line(engine->message());
    // If the engine gives no reason, the stop is put down to the user, with the engine's message
    // as its text.
    notices.run_stopped(core::BetMode::SIMULATE, engine->stop_reason().value_or(betting::StopReason{
                                                     betting::StopKind::USER, engine->message()}));
    for (const auto& line : books.closing_summary(today())) print_line(line);
    return 0;
}

}  // namespace

// Hands a leading "replay" to the replay command and otherwise starts the live loop. The exit
// status is 2 for an unknown word, 1 for an exception that reaches this point, and otherwise what
// the chosen command returns.
int main(int argc, char** argv) {
    // Comes first because everything printed later, the usage text and errors included, contains
    // Chinese in UTF-8.
    core::os::use_utf8_console();
    try {
        const std::vector<std::string> args = core::os::utf8_arguments(argc, argv);
        // Recognised only as the first word; anywhere else it is an unknown argument. The span
        // drops it, so the replay command sees just its own options.
        if (!args.empty() && args.front() == "replay") {
            return app::run_replay_command(std::span(args).subspan(1));
        }
        auto ladder = betting::LadderStart::CONTINUE;
        // Words are acted on in order: --help after a valid word still prints the usage, while an
        // unknown word before it ends with status 2.
        for (const auto& arg : args) {
            if (arg == "-h" || arg == "--help") {
                std::fputs(usage().c_str(), stdout);
                return 0;
            }
            if (arg == "--from-first-step") {
                ladder = betting::LadderStart::FIRST_STEP;
                continue;
            }
            std::fprintf(stderr, "zelmoro-terminal: 未知参数 %s\n%s", arg.c_str(), usage().c_str());
            return 2;
        }
        // Installed only for the live loop, which checks the flag; the replay has returned above
        // without this handler.
        core::os::on_stop_request(request_stop);
        return run(ladder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelmoro-terminal: %s\n", e.what());
        return 1;
    }
}
