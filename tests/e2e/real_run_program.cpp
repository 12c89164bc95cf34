// A real run as a program of its own, the way the window runs one: a person signs in at the
// browser window, then the engine bets on the sandbox platform and settles, until it is
// interrupted or killed. Suites kill it in the middle of a bet and start it again on the same
// data folder, as a crash and a restart would.
//
//   real_run_program PLATFORM_ORIGIN DATA_FOLDER GO_FILE
//
// The draw feed and the chat service come from the environment (ZELMORO_API_BASE,
// ZELMORO_CHAT_API_BASE). After the sign-in it prints "已登录" and waits for GO_FILE to exist,
// so the suite can set the platform up before the first bet; then each start, decision and
// answer of the engine is printed on a line of its own.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "betting/auto_bet_engine.hpp"
#include "core/clock.hpp"
#include "core/data_folder_lock.hpp"
#include "core/records_store.hpp"
#include "feeds/draw_feed.hpp"
#include "feeds/poll_schedule.hpp"
#include "support/sandbox_platform_world.hpp"

namespace {

using namespace zelmoro;

std::atomic<bool> stop_requested{false};

void print_line(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// Sleeps in short slices so an interrupt ends the run at once.
void wait_ms(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop_requested && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int run(const std::string& origin, const std::filesystem::path& data,
        const std::filesystem::path& go) {
    std::error_code made;
    std::filesystem::create_directories(data, made);
    const auto lock = core::DataFolderLock::acquire(data, "real_run_program");
    if (!lock) {
        print_line("数据文件夹不可用：" + lock.error());
        return 1;
    }
    auto client = std::make_shared<platform::PlatformClient>(origin, 10.0);
    const auto login = testing::sign_in_as_person(*client);
    if (!login.ok() || !login->success) {
        print_line("登录失败：" + (login.ok() ? login->message : login.error()));
        return 1;
    }
    print_line("已登录");
    while (!std::filesystem::exists(go)) {
        if (stop_requested) return 0;
        wait_ms(100);
    }

    const auto clock = std::make_shared<core::SystemClock>();
    const auto records = std::make_shared<core::RecordsStore>(data, clock);
    const core::AppSettings settings = testing::real_run_settings_on(origin);
    betting::AutoBetEngine engine(settings, client, records, clock);
    const auto started = engine.start(core::BetMode::REAL);
    print_line("启动：" + started.message);
    if (!started.success) return 1;

    std::string last_message;
    while (!stop_requested && engine.running()) {
        const auto draw = feeds::fetch_current(settings.lot_code, settings.request_timeout);
        engine.set_settings(settings);
        if (const auto message = engine.tick(draw, std::nullopt);
            message && *message != last_message) {
            last_message = *message;
            print_line(*message);
        }
        wait_ms(feeds::poll_interval_ms(1000, draw ? draw->next_open_time : "", clock->now()));
    }
    if (engine.running()) engine.stop("已手动停止");
    print_line("停止：" + engine.message());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: real_run_program PLATFORM_ORIGIN DATA_FOLDER GO_FILE\n");
        return 2;
    }
    std::signal(SIGINT, [](int) { stop_requested = true; });
    return run(argv[1], argv[2], argv[3]);
}
