// zelmoro-sandbox: every outside party of Zelmoro, played on 127.0.0.1.
#include <httplib.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chat_service.hpp"
#include "core/app_paths.hpp"
#include "draw_service.hpp"
#include "member_service.hpp"
#include "notice_service.hpp"
#include "platform_service.hpp"
#include "service.hpp"

namespace {

using zelmoro::sandbox::Service;
using zelmoro::sandbox::WorldOptions;

// Every service of the world: one line each.
std::vector<std::unique_ptr<Service>> make_services(const WorldOptions& options) {
    // This order decides only the order of starting and of the printed lines; the port comes from
    // each service's port_offset.
    std::vector<std::unique_ptr<Service>> services;
    services.push_back(std::make_unique<zelmoro::sandbox::DrawService>(options));
    services.push_back(std::make_unique<zelmoro::sandbox::MemberService>(options));
    services.push_back(std::make_unique<zelmoro::sandbox::PlatformService>(options));
    services.push_back(std::make_unique<zelmoro::sandbox::ChatService>(options.chat_key));
    services.push_back(std::make_unique<zelmoro::sandbox::NoticeService>(options.notice_secret));
    return services;
}

// Goes to standard output for --help and to standard error for bad options. The port offsets in
// the text are written by hand and must follow each service's port_offset.
void print_usage(std::ostream& out) {
    out << "usage: zelmoro-sandbox [--port-base N] [--period SECONDS] [--seed N] [--chat-key KEY]\n"
           "                       [--platform-idle SECONDS] [--platform-accounts FILE]\n"
           "                       [--data-dir DIR] [--notice-secret SECRET]\n"
           "  draw data on port N, member site N+1, platform N+2, chat N+3, notices N+4 "
           "(default N = 18731)\n"
           "  notices: robots at /wecom/cgi-bin/webhook/send?key=K, /dingtalk/robot/send?"
           "access_token=T,\n"
           "  /feishu/open-apis/bot/v2/hook/T and a plain webhook at /webhook/...; signatures "
           "checked\n"
           "  with --notice-secret (default "
        << zelmoro::sandbox::WorldOptions{}.notice_secret
        << "); http://127.0.0.1:N+4/ lists what arrived\n"
           "  member site: sign in as "
        << zelmoro::sandbox::DEMO_USERNAME << " / " << zelmoro::sandbox::DEMO_PASSWORD
        << " or register; accounts persist in members.json under --data-dir\n"
           "  (default: sandbox-data beside the program, or in ~/.local/share/zelmoro once "
           "installed)\n"
           "  platform: sign in at http://127.0.0.1:N+2/ as demo / demo1234 (balance 10000.00);\n"
           "  sessions end after --platform-idle seconds unused (default 300);\n"
           "  --platform-accounts adds the accounts of a JSON array of\n"
           "  {\"account\": ..., \"password\": ..., \"balance\": ...}\n"
           "faults for tests, on every service's port (loopback only):\n"
           "  POST /__admin/faults {\"kind\": K, \"count\": N, \"path\": P, \"delay_ms\": MS}: "
           "the\n"
           "  next N requests of path P (of any path when empty) meet K; GET /__admin/faults\n"
           "  lists what is queued, POST /__admin/faults/clear drops it\n"
           "  any service: http_500, invalid_json, json_array, slow (waits MS before the request\n"
           "  is handled at all: on the bet route the platform is slow to process the bet,\n"
           "  which stands only after the wait, even when its sender died meanwhile)\n"
           "  platform: http_401, unauthorized, http_406, garbage, html_page, redirect_loop,\n"
           "  session_expired, odds_changed, period_closed, period_redirect;\n"
           "  bets taken, then the reply late, lost or with the page reloading: accept_slow,\n"
           "  accept_drop, accept_reload;\n"
           "  bets taken late: take_late (the reply is lost at once), take_late_reload (the\n"
           "  player pages reload and the reply is lost after MS); the bet stands MS later if\n"
           "  its period is still open, whatever became of its sender (browser or program)\n";
}

// Reads flags strictly in pairs and gives up at the first one it cannot use. On false, options may
// be half filled, so main exits without using them.
bool parse_options(int argc, char** argv, WorldOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        // This step takes the value and the loop's own step moves to the next flag: in
        // "--port-base 20000 --seed 7" the flags are read at i = 1 and i = 3.
        const std::string value = argv[++i];
        // stoi and stoull throw when the text does not start with a number or the number is out of
        // range; both cases end as a usage error.
        try {
            if (flag == "--port-base") {
                options.port_base = std::stoi(value);
            } else if (flag == "--period") {
                options.period_seconds = std::stoi(value);
            } else if (flag == "--seed") {
                options.seed = std::stoull(value);
            } else if (flag == "--chat-key") {
                options.chat_key = value;
            } else if (flag == "--platform-idle") {
                options.platform_idle_seconds = std::stoi(value);
            } else if (flag == "--platform-accounts") {
                options.platform_accounts = value;
            } else if (flag == "--data-dir") {
                options.data_dir = value;
            } else if (flag == "--notice-secret") {
                options.notice_secret = value;
            } else {
                return false;
            }
        } catch (const std::exception&) {
            return false;
        }
    }
    // Checked after the loop, so the order of flags does not matter. The services reach up to four
    // ports above the base, which makes 65531 the highest base accepted (65531 + 4 = 65535). A
    // period may last at most one day, 86400 seconds.
    return !options.chat_key.empty() && !options.notice_secret.empty() && options.port_base > 0 &&
           options.port_base + 4 <= 65535 && options.period_seconds >= 1 &&
           options.period_seconds <= 86400 && options.platform_idle_seconds >= 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before parsing, because the parser wants a value after every flag and would reject a
    // lone --help.
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        print_usage(std::cout);
        return 0;
    }
    WorldOptions options;
    if (!parse_options(argc, argv, options)) {
        print_usage(std::cerr);
        return 2;
    }
    // Has to be settled before make_services, whose constructors receive the options.
    if (options.data_dir.empty()) {
        options.data_dir = (zelmoro::core::get_app_layout().data_root / "sandbox-data").string();
    }

    // Signals are taken only by sigwait below; worker threads inherit the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Must come before the first listener thread starts: a thread created earlier would keep the
    // old mask, and a SIGTERM delivered to it would end the process without the orderly stop
    // below.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a connection the client has closed raises SIGPIPE, which by default kills the
    // process; ignored, it becomes an ordinary write error.
    std::signal(SIGPIPE, SIG_IGN);

    // Declared before the servers so that it is destroyed after them: their handlers point into
    // these services.
    std::vector<std::unique_ptr<Service>> services;
    try {
        services = make_services(options);
    } catch (const std::runtime_error& error) {
        // No server is listening yet, so there is nothing to stop. The exit code is 2, as for bad
        // options, while a port that cannot be bound gives 1.
        std::cerr << "zelmoro-sandbox: " << error.what() << "\n";
        return 2;
    }
    // Each server lives on the heap, so its address stays the same when the vector grows; the
    // listener threads hold that address.
    std::vector<std::unique_ptr<httplib::Server>> servers;
    std::vector<std::thread> threads;
    for (const auto& service : services) {
        auto server = std::make_unique<httplib::Server>();
        // Headers and body go out in separate writes; without this the body waits for the
        // peer's delayed ACK, about 40 ms on every reply.
        server->set_tcp_nodelay(true);
        // Routes are registered before listening starts, so even the first request finds them.
        service->mount(*server);
        const int port = options.port_base + service->port_offset();
        // Binding apart from listening lets a port in use be noticed here, on the main thread,
        // instead of inside a listener.
        if (!server->bind_to_port("127.0.0.1", port)) {
            std::cerr << "zelmoro-sandbox: cannot bind 127.0.0.1:" << port << "\n";
            // The servers started earlier must be stopped and their threads joined before
            // returning, since destroying a joinable std::thread terminates the process. The
            // server that failed has no thread yet.
            for (auto& running : servers) {
                running->stop();
            }
            for (auto& thread : threads) {
                thread.join();
            }
            return 1;
        }
        // Captures the raw pointer because the unique_ptr itself is moved into the vector below.
        threads.emplace_back([raw = server.get()] { raw->listen_after_bind(); });
        // A server told to stop before its accept loop runs would never stop.
        while (!server->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::cout << service->name() << " service on http://127.0.0.1:" << port << std::endl;
        servers.push_back(std::move(server));
    }
    // Printed once every server is running, and flushed, so a script reading the output can wait
    // for this line.
    std::cout << "sandbox ready" << std::endl;

    int received = 0;
    // A signal that came during startup was blocked and is still pending, so it is taken here at
    // once.
    sigwait(&stop_signals, &received);

    // The order matters: services first wake requests held in a wait such as FaultQueue::pause,
    // then the servers stop, then the threads are joined. Without the first step, a "slow" fault
    // of 60000 ms could hold up the exit for a minute.
    for (const auto& service : services) {
        service->shut_down();
    }
    for (auto& server : servers) {
        server->stop();
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::cout << "sandbox stopped" << std::endl;
    return 0;
}
