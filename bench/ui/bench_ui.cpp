// The window's GUI thread under load, offscreen: the longest stall (lateness of a 1 ms
// heartbeat timer) while the main window auto-bets in simulate mode against a fast sandbox,
// while it bets for real with its platform account timers and adverts busy, while the
// history window scrolls through a whole day, and while the replay dialog replays past days
// of several settings sets; and the time to refresh a records table of 1 440 rows.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/records_store.hpp"
#include "member/member_client.hpp"
#include "support/loopback_server.hpp"
#include "support/sandbox_platform_world.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"
#include "ui/adverts/advert_slots.hpp"
#include "ui/history/history_dialog.hpp"
#include "ui/look.hpp"
#include "ui/main_window/main_app.hpp"
#include "ui/records/records_panel.hpp"
#include "ui/replay/replay_dialog.hpp"
#include "window_support.hpp"

namespace {

using namespace zelmoro;
using namespace std::chrono;

constexpr int DAY_RECORDS = 1440;

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A 1 ms timer on the GUI thread; how late each beat comes is how long the thread was kept
// from it. The thread's own CPU time between two beats tells the work it did from the time
// other processes on a shared machine took.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = steady_clock::now();
            const double cpu = thread_cpu_ms();
            if (last_) {
                const double late_ms = duration<double, std::milli>(now - *last_).count() - 1.0;
                lateness_ms_.push_back(std::max(0.0, late_ms));
                max_busy_ms_ = std::max(max_busy_ms_, cpu - last_cpu_ms_);
            }
            last_ = now;
            last_cpu_ms_ = cpu;
        });
        timer_.start();
    }

    double max_ms() const {
        return lateness_ms_.empty() ? 0.0
                                    : *std::max_element(lateness_ms_.begin(), lateness_ms_.end());
    }
    double percentile_ms(double p) const {
        if (lateness_ms_.empty()) return 0.0;
        auto sorted = lateness_ms_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
    }
    double max_busy_ms() const { return max_busy_ms_; }
    std::size_t beats() const { return lateness_ms_.size(); }

private:
    QTimer timer_;
    std::optional<steady_clock::time_point> last_;
    double last_cpu_ms_ = 0.0;
    double max_busy_ms_ = 0.0;
    std::vector<double> lateness_ms_;
};

// Runs Qt's loop, waiting for events, until `done` holds or the limit passes.
bool run_until(const std::function<bool()>& done, milliseconds limit) {
    const auto give_up = steady_clock::now() + limit;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || steady_clock::now() > give_up) loop.quit();
    });
    check.start(10);
    if (!done()) loop.exec();
    return done();
}

void report_stalls(benchmark::State& state, const Heartbeat& heartbeat) {
    state.counters["max_stall_ms"] = heartbeat.max_ms();
    state.counters["p99_stall_ms"] = heartbeat.percentile_ms(0.99);
    state.counters["max_busy_ms"] = heartbeat.max_busy_ms();
    state.counters["beats"] = static_cast<double>(heartbeat.beats());
}

std::vector<core::BetRecord> settled_day(const core::Clock& clock) {
    std::vector<core::BetRecord> records;
    for (int i = DAY_RECORDS; i >= 1; --i) {
        auto r = core::create_demo_record("20261215" + std::to_string(10000 + i), 1, "冠军", 3,
                                          {2, 5, 8}, 2.0, clock);
        r.odds = 9.8;
        r.status = i % 3 == 0 ? core::BetStatus::WON : core::BetStatus::LOST;
        r.recalc_settlement();
        records.push_back(std::move(r));
    }
    return records;
}

// The records card refreshing a day of 1 440 records. "changed" re-reads a day file that
// another writer replaced since the last refresh; otherwise the store's copy of the file is
// current, as it is after the engine's own writes.
void BM_RecordsTableRefresh(benchmark::State& state) {
    const bool changed = state.range(0) != 0;
    zelmoro::testing::TempDir dir;
    auto clock = std::make_shared<core::SystemClock>();
    auto store = std::make_shared<core::RecordsStore>(dir.path(), clock);
    core::RecordsStore other_writer(dir.path(), clock);
    const auto records = settled_day(*clock);
    if (!store->save_records(records).ok()) {
        state.SkipWithError("cannot write the day file");
        return;
    }
    QWidget card;
    auto* panel =
        new ui::RecordsPanel(store, std::make_shared<zelmoro::testing::RecordingPrompter>(), &card);
    card.resize(900, 600);
    card.show();
    panel->_refresh_records();
    for (auto _ : state) {
        if (changed) {
            state.PauseTiming();
            if (!other_writer.save_records(records).ok()) {
                state.SkipWithError("cannot write the day file");
                break;
            }
            state.ResumeTiming();
        }
        panel->_refresh_records();
        // The table's own relayout and paint belong to the refresh.
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = panel->model().rowCount();
}
BENCHMARK(BM_RecordsTableRefresh)
    ->ArgName("changed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// The history window loads yesterday (1 440 draws) from the sandbox, then is scrolled from
// top to bottom three scroll units every 4 ms, the way a fast hand scrolls. The load and
// the scrolling are measured apart.
void BM_HistoryScrollStall(benchmark::State& state) {
    zelmoro::testing::SandboxProcess sandbox;
    zelmoro::testing::ScopedEnv api_base("ZELMORO_API_BASE", sandbox.draw_origin());
    auto clock = std::make_shared<core::SystemClock>();
    for (auto _ : state) {
        auto* dialog =
            new ui::HistoryDialog(nullptr, "10037", 10, "",
                                  std::make_shared<zelmoro::testing::RecordingPrompter>(), clock);
        dialog->show();
        std::optional<Heartbeat> loading_beat(std::in_place);
        dialog->_shift_day(-1);
        if (!run_until([&] { return !dialog->loading(); }, seconds(20)) ||
            dialog->canvas()->records().size() != DAY_RECORDS) {
            state.SkipWithError("the day did not load");
            delete dialog;
            break;
        }
        state.counters["load_max_stall_ms"] = loading_beat->max_ms();
        state.counters["load_max_busy_ms"] = loading_beat->max_busy_ms();
        loading_beat.reset();
        Heartbeat heartbeat;
        auto* canvas = dialog->canvas();
        auto* bar = canvas->verticalScrollBar();
        QTimer wheel;
        wheel.setInterval(4);
        QObject::connect(&wheel, &QTimer::timeout,
                         [bar] { bar->setValue(bar->value() + 3 * bar->singleStep()); });
        wheel.start();
        run_until([&] { return bar->value() == bar->maximum() && !canvas->redraw_pending(); },
                  seconds(60));
        wheel.stop();
        report_stalls(state, heartbeat);
        state.counters["last_row_drawn"] = canvas->drawn_rows().end;
        delete dialog;
    }
}
BENCHMARK(BM_HistoryScrollStall)->Iterations(1)->Unit(benchmark::kMillisecond);

// One redraw of the rows in view of a loaded day, painted at once: the GUI thread's work per
// frame while scrolling.
void BM_HistoryRedraw(benchmark::State& state) {
    zelmoro::testing::SandboxProcess sandbox;
    zelmoro::testing::ScopedEnv api_base("ZELMORO_API_BASE", sandbox.draw_origin());
    ui::HistoryDialog dialog(nullptr, "10037", 10, "",
                             std::make_shared<zelmoro::testing::RecordingPrompter>(),
                             std::make_shared<core::SystemClock>());
    dialog.show();
    dialog._shift_day(-1);
    if (!run_until([&] { return !dialog.loading(); }, seconds(20))) {
        state.SkipWithError("the day did not load");
        return;
    }
    auto* canvas = dialog.canvas();
    auto* bar = canvas->verticalScrollBar();
    int top = 0;
    for (auto _ : state) {
        top = (top + 997) % std::max(1, bar->maximum());
        bar->setValue(top);
        canvas->_redraw_visible();
        canvas->viewport()->repaint();
    }
    state.counters["rows_painted"] = canvas->painted_rows();
}
BENCHMARK(BM_HistoryRedraw)->Unit(benchmark::kMicrosecond);

// The main window auto-betting in simulate mode on a sandbox with 3-second periods, over a
// day file that already holds 1 440 records, so every tick's table refresh is a full day's;
// with notices off (0), or with every notice on and sent to a webhook that takes each request
// and never answers (1), the day's summary due at once.
void BM_AutoBettingStall(benchmark::State& state) {
    const bool notices_hang = state.range(0) == 1;
    zelmoro::testing::LoopbackServer phone;
    phone.http().post("/hook", [&phone](const zelmoro::testing::http::Request&,
                                        zelmoro::testing::http::Response& res) {
        phone.wait_or_release(3600);
        res.status = 200;
    });
    phone.start();
    constexpr int PERIOD_SECONDS = 3;
    constexpr int PERIODS = 6;
    zelmoro::testing::TempDir dir;
    zelmoro::testing::SandboxProcess sandbox(
        zelmoro::testing::SandboxProcess::Options{.period_seconds = PERIOD_SECONDS, .seed = 3});
    zelmoro::testing::ScopedEnv home("HOME", dir.path().string());
    zelmoro::testing::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
    zelmoro::testing::ScopedEnv app_root("ZELMORO_APP_ROOT", dir.path().string());
    zelmoro::testing::ScopedEnv api_base("ZELMORO_API_BASE", sandbox.draw_origin());
    zelmoro::testing::ScopedEnv chat_base("ZELMORO_CHAT_API_BASE",
                                          sandbox.origin("chat-completion"));
    auto clock = std::make_shared<core::SystemClock>();
    auto store = std::make_shared<core::RecordsStore>(dir.path() / "data", clock);
    core::AppSettings settings;
    settings.bet_strategy = "ai";
    settings.deepseek_api_key = "sk-sandbox-chat";
    settings.profit_target = 1e9;
    settings.loss_limit = 1e9;
    settings.poll_interval_ms = 1000;
    if (notices_hang) {
        settings.notify_channel = "webhook";
        settings.notify_url = phone.url("/hook");
        settings.notify_summary_time = "00:00";
        settings.notify_real_bets = true;
    }
    for (auto _ : state) {
        if (!store->save_records(settled_day(*clock)).ok()) {
            state.SkipWithError("cannot write the day file");
            break;
        }
        auto* window = new ui::MainApp(
            settings, std::nullopt,
            {clock, store, nullptr, std::make_shared<zelmoro::testing::RecordingPrompter>(),
             nullptr, std::make_shared<zelmoro::testing::RecordingNotifier>()});
        window->show();
        // The window's first layout and paint are its start, not the auto-betting.
        run_until([] { return false; }, seconds(1));
        auto* records = window->findChild<ui::RecordsPanel*>();
        Heartbeat heartbeat;
        window->_start_auto();
        const auto until = steady_clock::now() + seconds(PERIOD_SECONDS * PERIODS);
        run_until([&] { return steady_clock::now() >= until; }, seconds(PERIOD_SECONDS * PERIODS));
        report_stalls(state, heartbeat);
        state.counters["rows"] = records->model().rowCount();
        state.counters["bets"] = records->model().rowCount() - DAY_RECORDS;
        state.counters["phone_requests"] = static_cast<double>(phone.requests().size());
        window->_stop_auto();
        phone.release_waiters();
        delete window;
    }
}
BENCHMARK(BM_AutoBettingStall)
    ->ArgName("notices_hang")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The main window signed in to the sandbox platform and betting for real. Its account handlers
// (balance, keep-alive, session recovery) run every second instead of every 30-180 s, and the
// member's two adverts are rendered at a new size every 500 ms from an image server that takes
// 1.5 s and 3 s per image.
void BM_AccountAndAdvertsStall(benchmark::State& state) {
    constexpr int PERIOD_SECONDS = 30;
    constexpr int RUN_SECONDS = 45;
    zelmoro::testing::SandboxPlatformWorld world(PERIOD_SECONDS, 17);
    auto settings = world.real_run_settings();
    settings.poll_interval_ms = 1000;
    settings.platform_proxy = "";
    settings.member_site_url = world.sandbox().origin("member-site");
    const auto member = member::MemberClient(settings.member_site_url).login("demo", "demo1234");
    const auto client = world.client();
    const auto login = world.sign_in_as_person(*client);
    if (!member.success || !member.member || !login.ok() || !login->success) {
        state.SkipWithError("cannot sign in to the sandbox member site and platform");
        return;
    }
    httplib::Client member_admin(settings.member_site_url);
    for (const auto* fault :
         {R"({"kind": "slow", "count": 1000, "delay_ms": 3000, "path": "/ads/1.png"})",
          R"({"kind": "slow", "count": 1000, "delay_ms": 1500, "path": "/ads/2.gif"})"}) {
        if (!member_admin.Post("/__admin/faults", fault, "application/json")) {
            state.SkipWithError("the member site took no fault");
            return;
        }
    }
    auto clock = std::make_shared<core::SystemClock>();
    auto store = std::make_shared<core::RecordsStore>(world.app_root() / "data", clock);
    const auto same_client = [client](const std::string&, double,
                                      const std::optional<std::string>&) { return client; };
    for (auto _ : state) {
        auto* window = new ui::MainApp(
            settings, member.member,
            {clock, store, same_client, std::make_shared<zelmoro::testing::RecordingPrompter>(),
             nullptr, std::make_shared<zelmoro::testing::RecordingNotifier>()});
        window->show();
        window->findChild<QRadioButton*>("mode_real")->setChecked(true);
        // The browser is signed in already, so the account and "我已登录" are all the window
        // needs.
        window->findChild<QLineEdit*>("platform_user")->setText("demo");
        window->_confirm_browser_login();
        auto* status = window->findChild<QLabel*>("login_status");
        if (!run_until([&] { return status->text().startsWith("已登录："); }, seconds(60))) {
            state.SkipWithError("the window did not take the platform sign-in");
            delete window;
            break;
        }
        Heartbeat heartbeat;
        QTimer account;
        QObject::connect(&account, &QTimer::timeout, [window] {
            window->_refresh_balance();
            window->_session_keepalive_tick();
            window->_schedule_session_recovery();
        });
        account.start(1000);
        int renders = 0;
        QTimer adverts;
        QObject::connect(&adverts, &QTimer::timeout, [window, &renders] {
            window->adverts().render(ui::AD_SLOT_MIN_SIZE + (renders++ % 8) * 6);
        });
        adverts.start(500);
        window->_start_auto();
        const auto until = steady_clock::now() + seconds(RUN_SECONDS);
        run_until([&] { return steady_clock::now() >= until; }, seconds(RUN_SECONDS));
        report_stalls(state, heartbeat);
        const auto records = store->load_records(std::nullopt, false);
        state.counters["real_bets"] = static_cast<double>(std::count_if(
            records.begin(), records.end(), [](const auto& r) { return r.bet_mode == "real"; }));
        state.counters["renders"] = renders;
        window->_stop_auto();
        delete window;
    }
}
BENCHMARK(BM_AccountAndAdvertsStall)->Iterations(1)->Unit(benchmark::kMillisecond);

// The replay dialog replaying four ladders over the sandbox's last ten days (statistical
// path, no stop targets, so every period of every day is replayed), from the start button to
// the chart and table of the result, the days' draws fetched from the sandbox on the way.
void BM_ReplayStall(benchmark::State& state) {
    constexpr int DAYS = 10;
    zelmoro::testing::TempDir dir;
    zelmoro::testing::SandboxProcess sandbox;
    zelmoro::testing::ScopedEnv api_base("ZELMORO_API_BASE", sandbox.draw_origin());
    auto clock = std::make_shared<core::SystemClock>();
    core::AppSettings settings;
    settings.bet_strategy = "ai";
    settings.profit_target = 1e9;
    settings.loss_limit = 1e9;
    const auto today = std::chrono::sys_days(core::local_day(clock->now()));
    std::vector<ui::ReplaySetRow> rows;
    for (const char* ladder : {"1,2,4,8,16", "1,3,9,27", "2,4,8", "1,1,2,3,5,8,13"}) {
        rows.push_back({ladder, ladder, "lose", "3", "1000000000", "1000000000"});
    }
    for (auto _ : state) {
        auto* dialog =
            new ui::ReplayDialog(nullptr, settings,
                                 {std::make_shared<zelmoro::testing::RecordingPrompter>(), clock,
                                  replay::ReplayEnvironment::live(dir.path() / "data")});
        dialog->show();
        dialog->set_days(core::Day(today - std::chrono::days(DAYS)),
                         core::Day(today - std::chrono::days(1)));
        dialog->set_rows(rows);
        run_until([] { return false; }, milliseconds(500));
        Heartbeat heartbeat;
        const auto started = steady_clock::now();
        dialog->_start();
        const bool done =
            run_until([&] { return !dialog->running() && !dialog->presenting(); }, seconds(600));
        const double seconds_taken = duration<double>(steady_clock::now() - started).count();
        report_stalls(state, heartbeat);
        if (!done || !dialog->result() || dialog->result()->cancelled) {
            state.SkipWithError("the replay did not finish");
            delete dialog;
            break;
        }
        state.counters["periods"] = dialog->progress_bar()->maximum();
        state.counters["sets"] = static_cast<double>(dialog->result()->sets.size());
        state.counters["replay_s"] = seconds_taken;
        delete dialog;
    }
}
BENCHMARK(BM_ReplayStall)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ui::apply_application_look();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
