/*
 * Runs the sandbox program as a child process and learns its services from what it prints. The
 * constructor picks a block of free ports and calls `launch`, which spawns the program with its
 * standard output on a pipe and reads lines until the ready line, storing the announced origins
 * only then. A launch that fails after spawning stops its child before returning, so callers can
 * simply try again: the constructor on new ports, `restart` on the same ones. `pid_` tells whether
 * there is a child to stop.
 */
#include "sandbox_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zelmoro::testing {

namespace {

constexpr int SERVICE_COUNT = 5;
constexpr auto READY_TIMEOUT = std::chrono::seconds(60);

// Probes by binding to the loopback address and closing again. Nothing stays reserved, so another
// process may take the port before the sandbox does; the constructor's repeated attempts cover
// that.
bool _port_is_free(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

int _pick_port_base(std::mt19937& random) {
    // Both ends are included, so the highest port probed is 60000 + 4 = 60004, below the limit of
    // 65535.
    std::uniform_int_distribution<int> distribution(20000, 60000);
    for (;;) {
        const int base = distribution(random);
        bool free = true;
        // Stops at the first taken port, after which a whole new base is drawn. There is no limit
        // on the draws: the loop ends only when a full block is free.
        for (int offset = 0; offset < SERVICE_COUNT && free; ++offset) {
            free = _port_is_free(base + offset);
        }
        if (free) {
            return base;
        }
    }
}

// "draw-data service on http://127.0.0.1:18731" -> {"draw-data", "http://127.0.0.1:18731"}
void _note_service_line(const std::string& line, std::map<std::string, std::string>& origins) {
    const std::string marker = " service on ";
    const auto at = line.find(marker);
    if (at != std::string::npos) {
        origins[line.substr(0, at)] = line.substr(at + marker.size());
    }
}

}  // namespace

int pick_free_port_base() {
    std::mt19937 random(std::random_device{}());
    return _pick_port_base(random);
}

SandboxProcess::SandboxProcess(Options options) : options_(std::move(options)) {
    std::mt19937 random(std::random_device{}());
    std::string failure;
    // Each attempt draws a new base, since a failed start may come from a port taken after the
    // probe. Other failures, such as a program that cannot run, are retried as well, and the last
    // reason goes into the exception.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int base = _pick_port_base(random);
        if (launch(base, failure)) {
            port_base_ = base;
            return;
        }
    }
    throw std::runtime_error("zelmoro-sandbox did not start: " + failure);
}

SandboxProcess::~SandboxProcess() { stop(); }

void SandboxProcess::restart() {
    stop();
    std::string failure;
    // The old process's ports may linger a moment after it exits.
    const auto deadline = std::chrono::steady_clock::now() + READY_TIMEOUT;
    // Must use the old base, so that addresses handed out earlier work again. The deadline is
    // checked only between launches, and a single launch may itself wait up to `READY_TIMEOUT`.
    while (!launch(port_base_, failure)) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("zelmoro-sandbox did not start again: " + failure);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

std::string SandboxProcess::origin(const std::string& service) const {
    const auto it = origins_.find(service);
    if (it == origins_.end()) {
        throw std::runtime_error("the sandbox announced no " + service + " service");
    }
    return it->second;
}

bool SandboxProcess::launch(int port_base, std::string& failure) {
    int pipe_fds[2];
    // Close-on-exec keeps the child from inheriting the two pipe ends themselves; the copy that
    // `adddup2` makes on standard output does not carry the flag and stays open.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        failure = "pipe failed";
        return false;
    }
    const std::string program = options_.program.empty() ? ZELMORO_SANDBOX_EXE : options_.program;
    std::vector<std::string> args = {program,
                                     "--port-base",
                                     std::to_string(port_base),
                                     "--period",
                                     std::to_string(options_.period_seconds),
                                     "--seed",
                                     std::to_string(options_.seed)};
    if (!options_.own_default_data_dir) {
        // Created once and then kept, so a later launch, including one from `restart`, finds the
        // same accounts.
        if (options_.data_dir.empty() && !own_data_) {
            own_data_ = std::make_unique<TempDir>();
        }
        args.push_back("--data-dir");
        args.push_back(options_.data_dir.empty() ? own_data_->path().string() : options_.data_dir);
    }
    args.insert(args.end(), options_.extra_args.begin(), options_.extra_args.end());
    // These pointers lead into the strings of `args`, which must not change or grow until the
    // spawn. The closing null pointer marks the end of the list.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    // `posix_spawn` does not search PATH, so the program has to be given as a path. The child gets
    // this process's environment as it is at this moment.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        failure = "cannot run " + program;
        return false;
    }
    // Set before the wait for readiness, because the failure path below calls `stop`, which acts
    // on `pid_`.
    pid_ = pid;

    // Read announcements until "sandbox ready", the child's exit, or the time limit.
    std::string pending;
    // Collected apart from `origins_`, so a failed launch leaves the earlier origins untouched.
    std::map<std::string, std::string> origins;
    bool ready = false;
    const auto deadline = std::chrono::steady_clock::now() + READY_TIMEOUT;
    while (!ready) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            failure = "no ready line in time";
            break;
        }
        pollfd item{pipe_fds[0], POLLIN, 0};
        // A timeout or an interrupted wait goes back to the top, where the time left is worked out
        // afresh. When the child exits, `poll` reports the hang-up and `read` returns 0, which
        // works only because the parent has closed its own write end.
        if (::poll(&item, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[512];
        const auto n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            failure = "the sandbox exited before it was ready";
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        // A read may end in the middle of a line or hold several. "sandbox re" stays in `pending`
        // until "ady\n" arrives, and all complete lines of a chunk are noted, even those after the
        // ready line.
        for (auto newline = pending.find('\n'); newline != std::string::npos;
             newline = pending.find('\n')) {
            const std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            _note_service_line(line, origins);
            ready = ready || line == "sandbox ready";
        }
    }
    // Later output goes nowhere; the sandbox ignores SIGPIPE.
    ::close(pipe_fds[0]);
    if (!ready) {
        stop();
        return false;
    }
    origins_ = std::move(origins);
    return true;
}

int SandboxProcess::stop() {
    // Makes a second call harmless, such as the destructor's after a test has stopped the sandbox
    // itself; it then returns 0.
    if (pid_ <= 0) {
        return 0;
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 10 ms without blocking, so a child that ignores SIGTERM can be killed after 20
    // seconds. The blocking `waitpid` after SIGKILL collects it, leaving no zombie.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Once the child is collected, the system may give its number to another process, so it must
    // not be signalled again.
    pid_ = -1;
    // This is the raw status, to be read with macros such as WIFEXITED: exit code 3 appears as
    // 768.
    return status;
}

}  // namespace zelmoro::testing
