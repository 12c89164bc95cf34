#include "platform/browser/devtools_pipe.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

extern char** environ;

namespace zelmoro::platform::browser {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(seconds > 0 ? seconds : 0));
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Moves an fd above 4 so that placing the child's ends on 3 and 4 never clobbers one another.
int above_child_fds(int fd) {
    if (fd > 4) return fd;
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
    return ours >= 0 && theirs >= 0;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

struct DevToolsPipe::EventWait::State {
    std::function<bool(const DevToolsEvent&)> matches;
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<DevToolsEvent> event;
    bool closed = false;
};

DevToolsPipe::EventWait::EventWait(DevToolsPipe& pipe, std::shared_ptr<State> state, int id)
    : pipe_(pipe), state_(std::move(state)), id_(id) {}

DevToolsPipe::EventWait::~EventWait() {
    std::lock_guard lock(pipe_.listeners_mutex_);
    pipe_.event_waits_.erase(id_);
}

std::optional<DevToolsEvent> DevToolsPipe::EventWait::wait(double timeout_seconds) {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait_until(lock, deadline_after(timeout_seconds),
                          [&] { return state_->event.has_value() || state_->closed; });
    return state_->event;
}

core::Result<std::shared_ptr<DevToolsPipe>> DevToolsPipe::spawn(const LaunchCommand& command) {
    std::shared_ptr<DevToolsPipe> pipe(new DevToolsPipe());
    if (auto started = pipe->start(command); !started) {
        return core::Result<std::shared_ptr<DevToolsPipe>>::failure(started.error());
    }
    return core::Result<std::shared_ptr<DevToolsPipe>>::success(std::move(pipe));
}

core::Outcome DevToolsPipe::start(const LaunchCommand& command) {
    int child_commands = -1;
    int child_replies = -1;
    if (!make_channel(command_fd_, child_commands) || !make_channel(reply_fd_, child_replies)) {
        close_fd(child_commands);
        close_fd(child_replies);
        return core::Outcome::failure(errno_text("无法创建浏览器通信管道"));
    }

    std::vector<std::string> args{command.executable.string(), "--remote-debugging-pipe"};
    args.insert(args.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = command.log_file.empty() ? "/dev/null" : command.log_file.string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, child_commands, 3);
    posix_spawn_file_actions_adddup2(&actions, child_replies, 4);

    // The child starts with default signal handling whatever this process blocks or ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Our copies of the child's ends must go, or its exit would never show as end of file.
    close_fd(child_commands);
    close_fd(child_replies);
    if (spawned != 0) {
        pid_ = -1;
        close_fd(command_fd_);
        close_fd(reply_fd_);
        return core::Outcome::failure("无法启动 " + command.executable.string() + "：" +
                                      std::strerror(spawned));
    }
    reader_ = std::thread([this] { read_loop(); });
    return core::Outcome::success();
}

DevToolsPipe::~DevToolsPipe() { close(2.0); }

core::Result<core::Json> DevToolsPipe::call(const std::string& method, core::Json params,
                                            double timeout_seconds, const std::string& session_id,
                                            std::stop_token give_way) {
    if (give_way.stop_requested()) return core::Result<core::Json>::failure(GAVE_WAY);
    std::int64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (!open_) return core::Result<core::Json>::failure(closed_reason_);
        id = next_id_++;
        pending_.emplace(id, std::nullopt);
    }
    core::Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session_id.empty()) message["sessionId"] = session_id;
    std::string bytes = message.dump();
    bytes.push_back('\0');

    bool written = false;
    {
        std::lock_guard lock(write_mutex_);
        std::size_t sent = 0;
        written = command_fd_ >= 0;
        while (written && sent < bytes.size()) {
            const ssize_t n =
                ::send(command_fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                written = false;
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
    }

    std::unique_lock lock(mutex_);
    if (written) {
        replied_.wait_until(lock, give_way, deadline_after(timeout_seconds), [&] {
            const auto it = pending_.find(id);
            return !open_ || (it != pending_.end() && it->second.has_value());
        });
    }
    std::optional<core::Json> reply = std::move(pending_[id]);
    pending_.erase(id);
    if (!reply) {
        if (!open_) return core::Result<core::Json>::failure(closed_reason_);
        if (!written) return core::Result<core::Json>::failure("无法向浏览器发送命令 " + method);
        if (give_way.stop_requested()) return core::Result<core::Json>::failure(GAVE_WAY);
        return core::Result<core::Json>::failure("浏览器命令 " + method + " 没有在时限内回复");
    }
    lock.unlock();
    if (const auto error = reply->find("error"); error != reply->end()) {
        std::string text = core::json_text_member(*error, "message").value_or("protocol error");
        if (const auto data = core::json_text_member(*error, "data"); data && !data->empty()) {
            text += " (" + *data + ")";
        }
        return core::Result<core::Json>::failure(text);
    }
    const auto result = reply->find("result");
    return core::Result<core::Json>::success(result != reply->end() ? std::move(*result)
                                                                    : core::Json::object());
}

int DevToolsPipe::add_listener(Listener listener) {
    std::lock_guard lock(listeners_mutex_);
    const int id = next_listener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void DevToolsPipe::remove_listener(int id) {
    std::lock_guard lock(listeners_mutex_);
    listeners_.erase(id);
}

std::unique_ptr<DevToolsPipe::EventWait> DevToolsPipe::expect_event(
    std::function<bool(const DevToolsEvent&)> matches) {
    auto state = std::make_shared<EventWait::State>();
    state->matches = std::move(matches);
    std::lock_guard lock(listeners_mutex_);
    const int id = next_listener_++;
    state->closed = !is_open();
    event_waits_.emplace(id, state);
    return std::unique_ptr<EventWait>(new EventWait(*this, std::move(state), id));
}

bool DevToolsPipe::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::string DevToolsPipe::closed_reason() const {
    std::lock_guard lock(mutex_);
    return closed_reason_;
}

std::optional<int> DevToolsPipe::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

void DevToolsPipe::read_loop() {
    std::string buffer;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        const ssize_t n = ::recv(reply_fd_, chunk.data(), chunk.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Only the new bytes can hold the end of a message.
        std::size_t scanned = buffer.size();
        buffer.append(chunk.data(), static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t nul; (nul = buffer.find('\0', scanned)) != std::string::npos;) {
            dispatch(std::string_view(buffer).substr(start, nul - start));
            start = nul + 1;
            scanned = start;
        }
        buffer.erase(0, start);
    }
    mark_closed("浏览器已关闭或已退出");
    reap(2.0);
}

void DevToolsPipe::dispatch(std::string_view message) {
    auto parsed = core::parse_json(message);
    if (!parsed || !parsed->is_object()) return;
    if (const auto id = parsed->find("id"); id != parsed->end() && id->is_number_integer()) {
        std::lock_guard lock(mutex_);
        // A reply nobody waits for any more is dropped here.
        if (const auto it = pending_.find(id->get<std::int64_t>()); it != pending_.end()) {
            it->second = std::move(*parsed);
            replied_.notify_all();
        }
        return;
    }
    const auto method = core::json_text_member(*parsed, "method");
    if (!method) return;  // an error about a malformed command carries no id
    DevToolsEvent event{*method, core::Json::object(), {}};
    if (const auto params = parsed->find("params"); params != parsed->end()) {
        event.params = std::move(*params);
    }
    event.session_id = core::json_text_member(*parsed, "sessionId").value_or("");

    std::lock_guard lock(listeners_mutex_);
    for (const auto& [id, listener] : listeners_) listener(event);
    for (const auto& [id, state] : event_waits_) {
        std::lock_guard state_lock(state->mutex);
        if (!state->event && state->matches(event)) {
            state->event = event;
            state->cv.notify_all();
        }
    }
}

void DevToolsPipe::mark_closed(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        if (!open_) return;
        open_ = false;
        closed_reason_ = reason;
        replied_.notify_all();
    }
    std::lock_guard lock(listeners_mutex_);
    for (const auto& [id, state] : event_waits_) {
        std::lock_guard state_lock(state->mutex);
        state->closed = true;
        state->cv.notify_all();
    }
}

bool DevToolsPipe::exited() const {
    std::lock_guard reap_lock(reap_mutex_);
    return reaped_;
}

void DevToolsPipe::reap(double wait_seconds) {
    std::lock_guard reap_lock(reap_mutex_);
    if (pid_ < 0 || reaped_) return;
    const auto deadline = deadline_after(wait_seconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            std::lock_guard lock(mutex_);
            if (done == pid_ && WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
            reaped_ = true;
            return;
        }
        if (Clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void DevToolsPipe::close(double grace_seconds) {
    if (is_open() && grace_seconds > 0) {
        (void)call("Browser.close", core::Json::object(), grace_seconds);
    }
    reap(grace_seconds);
    {
        std::lock_guard reap_lock(reap_mutex_);
        if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
    }
    reap(5.0);
    // Wakes the reader even if a helper process of the browser still holds the other end.
    if (reply_fd_ >= 0) ::shutdown(reply_fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    mark_closed("浏览器已关闭");
    {
        // Other threads may still be sending; they see the closed fd, never a reused one.
        std::lock_guard lock(write_mutex_);
        close_fd(command_fd_);
    }
    close_fd(reply_fd_);
}

}  // namespace zelmoro::platform::browser
