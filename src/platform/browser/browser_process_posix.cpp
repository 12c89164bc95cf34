/*
 * Starts the browser with `posix_spawn` and talks to it over two socket pairs, one for commands
 * and one for replies. `start` prepares the channels, arguments, descriptors and signal state,
 * then returns an object that owns the parent's ends. The methods share the `Native` state without
 * a lock, so callers must order writing, reading and closing among themselves. Destruction only
 * closes descriptors: ending the child takes `kill`, and collecting it takes `wait_for_exit`.
 * `profile_in_use` stands apart and judges a profile folder by its lock link.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "core/utf8_path.hpp"
#include "platform/browser/browser_process.hpp"

extern char** environ;

namespace zelmoro::platform::browser {
namespace {

namespace fs = std::filesystem;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Moves an fd above 4 so that placing the child's ends on 3 and 4 never clobbers one another.
int above_child_fds(int fd) {
    if (fd > 4) return fd;
    // Gives the lowest free descriptor from 5 up, close-on-exec like the original; a failure
    // yields -1, which `make_channel` checks.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 5);
    ::close(fd);
    return moved;
}

// A connected pair with close-on-exec set; sockets rather than pipes so that writes to a dead
// browser fail with EPIPE instead of raising SIGPIPE, and a shutdown wakes the reader.
bool make_channel(int& ours, int& theirs) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    ours = above_child_fds(fds[0]);
    theirs = above_child_fds(fds[1]);
    // Both outputs are set even if one move failed, so the caller can close whichever is open.
    return ours >= 0 && theirs >= 0;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    // With -1 a second close does nothing, instead of closing an unrelated file that was given the
    // same number.
    fd = -1;
}

}  // namespace

struct BrowserProcess::Native {
    pid_t pid = -1;
    int command_fd = -1;
    int reply_fd = -1;
    // Once this is set the system may give the pid to another process, so it must no longer be
    // signalled or waited for.
    bool reaped = false;
    // Filled only by a normal exit; death by a signal leaves it absent.
    std::optional<int> exit_code;

    ~Native() {
        close_fd(command_fd);
        close_fd(reply_fd);
    }
};

BrowserProcess::BrowserProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}

BrowserProcess::~BrowserProcess() = default;

core::Result<std::unique_ptr<BrowserProcess>> BrowserProcess::start(const LaunchCommand& command) {
    using Answer = core::Result<std::unique_ptr<BrowserProcess>>;
    auto native = std::make_unique<Native>();
    int child_commands = -1;
    int child_replies = -1;
    if (!make_channel(native->command_fd, child_commands) ||
        !make_channel(native->reply_fd, child_replies)) {
        // Our ends belong to `native` and close with it; the child's ends are plain integers and
        // must be closed here.
        close_fd(child_commands);
        close_fd(child_replies);
        return Answer::failure(errno_text("无法创建浏览器通信管道"));
    }

    std::vector<std::string> args{command.executable.string(), "--remote-debugging-pipe"};
    args.insert(args.end(), command.arguments.begin(), command.arguments.end());
    // These pointers reach into the strings of `args`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = command.log_file.empty() ? "/dev/null" : command.log_file.string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The child performs these actions in order: stdout must be open before stderr is made a copy
    // of it, and both then share one open file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The copies made on 3 and 4 lack close-on-exec and survive into the browser, while the
    // originals vanish there.
    posix_spawn_file_actions_adddup2(&actions, child_commands, 3);
    posix_spawn_file_actions_adddup2(&actions, child_replies, 4);

    // The child starts with default signal handling whatever this process blocks or ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, unlike one with a handler, so these are reset
    // by name.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without the flags, the mask and the default set would have no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // PATH is not searched: a bare file name is looked up in the working directory.
    const int spawned =
        ::posix_spawn(&native->pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Our copies of the child's ends must go, or its exit would never show as end of file.
    close_fd(child_commands);
    close_fd(child_replies);
    // The error comes back as the return value, not in `errno`.
    if (spawned != 0) {
        return Answer::failure("无法启动 " + core::utf8_text(command.executable) + "：" +
                               std::strerror(spawned));
    }
    // The constructor is private, out of reach of `std::make_unique`.
    return Answer::success(std::unique_ptr<BrowserProcess>(new BrowserProcess(std::move(native))));
}

bool BrowserProcess::write_all(std::string_view bytes) {
    std::size_t sent = 0;
    while (native_->command_fd >= 0 && sent < bytes.size()) {
        const ssize_t n =
            ::send(native_->command_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A send may take only part: if 4 of 10 bytes went, the next one starts at offset 4.
        sent += static_cast<std::size_t>(n);
    }
    return native_->command_fd >= 0;
}

std::size_t BrowserProcess::read_some(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::recv(native_->reply_fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        // Errors give 0 just like end of file. So does an empty `buffer`, which callers must
        // therefore not pass.
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

void BrowserProcess::stop_reading() {
    // Shutting down wakes a blocked reader yet keeps the descriptor number taken, so the reader
    // can't end up on a reused one.
    if (native_->reply_fd >= 0) ::shutdown(native_->reply_fd, SHUT_RDWR);
}

void BrowserProcess::close_commands() { close_fd(native_->command_fd); }

void BrowserProcess::close_replies() { close_fd(native_->reply_fd); }

ProcessId BrowserProcess::id() const { return native_->pid; }

bool BrowserProcess::wait_for_exit(double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    while (!native_->reaped) {
        int status = 0;
        // Polled because `waitpid` has no time limit. The deadline is checked afterwards, so zero
        // or negative `seconds` still collects a child that has already ended.
        const pid_t done = ::waitpid(native_->pid, &status, WNOHANG);
        // An error other than an interruption means there is no child left to collect; it counts
        // as ended, without a code.
        if (done == native_->pid || (done < 0 && errno != EINTR)) {
            if (done == native_->pid && WIFEXITED(status)) native_->exit_code = WEXITSTATUS(status);
            native_->reaped = true;
            break;
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return native_->reaped;
}

std::optional<int> BrowserProcess::exit_code() const { return native_->exit_code; }

void BrowserProcess::kill() {
    // An uncollected child keeps its pid reserved, so the signal can't hit a stranger.
    // `wait_for_exit` is still needed afterwards.
    if (native_->pid > 0 && !native_->reaped) ::kill(native_->pid, SIGKILL);
}

namespace {

// A browser whose parent was killed stays a zombie until init reaps it: its pid answers
// kill(), but it holds nothing any more. Linux says so in /proc; elsewhere the pid counts.
bool exited_awaiting_reaping(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The name may itself contain parentheses, hence the last one: in "812 (a) b) Z 1" it is at
    // index 9 and the state at 11.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= line.size()) return false;
    const char state = line[name_end + 2];
    return state == 'Z' || state == 'X';
}

}  // namespace

// Chromium marks a profile in use with a link "SingletonLock" -> "{host}-{pid}"; the profile
// is free again once that process is gone.
bool profile_in_use(const fs::path& profile_dir) {
    std::error_code ec;
    const auto target = fs::read_symlink(profile_dir / "SingletonLock", ec).string();
    if (ec) return false;
    // Host names may contain dashes: "my-host-4321" splits into "my-host" and 4321.
    const auto dash = target.rfind('-');
    if (dash == std::string::npos) return false;
    char host[256] = {};
    // A pid from another host says nothing about processes here, so such a link counts as free.
    if (::gethostname(host, sizeof host - 1) != 0 || target.substr(0, dash) != host) return false;
    const long pid = std::strtol(target.c_str() + dash + 1, nullptr, 10);
    // Signal 0 only tests for existence, and EPERM means the process exists under another user.
    // Text without digits parses as 0 and is rejected, as `kill` would take 0 for our own process
    // group.
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) return false;
    return !exited_awaiting_reaping(static_cast<pid_t>(pid));
}

}  // namespace zelmoro::platform::browser
