/*
 * Exchanges zero-terminated JSON messages with a browser process. Any thread may send a command
 * through call, which blocks until the reader thread files the reply under the same id; messages
 * without an id are events, handed to listeners and pending EventWaits. Replies and the open
 * state, outgoing bytes, subscribers and process exit each have their own mutex, and where two are
 * nested the order must stay the same. Once the pipe is marked closed, waiting calls and event
 * waits wake up and later calls fail with the stored reason.
 */
#include "platform/browser/devtools_pipe.hpp"

#include <chrono>

namespace zelmoro::platform::browser {
namespace {

using Clock = std::chrono::steady_clock;

// A zero or negative limit gives a deadline of now, so the wait checks its condition once and
// returns.
Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(seconds > 0 ? seconds : 0));
}

}  // namespace

// Shared by the waiting object and the pipe's map, so either may let go first. The event is set
// once: the first match stays.
struct DevToolsPipe::EventWait::State {
    std::function<bool(const DevToolsEvent&)> matches;
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<DevToolsEvent> event;
    bool closed = false;
};

DevToolsPipe::EventWait::EventWait(DevToolsPipe& pipe, std::shared_ptr<State> state, int id)
    : pipe_(pipe), state_(std::move(state)), id_(id) {}

// Must run while the pipe still exists. Taking the lock lets a dispatch in progress finish, after
// which the matcher is not called again.
DevToolsPipe::EventWait::~EventWait() {
    std::lock_guard lock(pipe_.listeners_mutex_);
    pipe_.event_waits_.erase(id_);
}

// Empty means the limit passed or the pipe closed. An event that arrived before the wait began, or
// before the close, is still returned.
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
    auto started = BrowserProcess::start(command);
    if (!started) return core::Outcome::failure(started.error());
    // Set before the thread starts, because read_loop uses it at once.
    process_ = std::move(started.value());
    reader_ = std::thread([this] { read_loop(); });
    return core::Outcome::success();
}

// Joins the reader thread, so the last owner must not let go from a listener, which runs on that
// thread.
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
        // The slot must exist before the write: the reply can arrive before write_all returns, and
        // dispatch drops replies without a slot.
        pending_.emplace(id, std::nullopt);
    }
    core::Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session_id.empty()) message["sessionId"] = session_id;
    std::string bytes = message.dump();
    bytes.push_back('\0');

    bool written = false;
    {
        // A lock apart from mutex_ keeps messages whole, while a slow write does not stop the
        // reader from filing replies.
        std::lock_guard lock(write_mutex_);
        written = process_ && process_->write_all(bytes);
    }

    std::unique_lock lock(mutex_);
    if (written) {
        // One condition variable serves all callers, so each wake-up checks this call's own slot.
        replied_.wait_until(lock, give_way, deadline_after(timeout_seconds), [&] {
            const auto it = pending_.find(id);
            return !open_ || (it != pending_.end() && it->second.has_value());
        });
    }
    std::optional<core::Json> reply = std::move(pending_[id]);
    // From here a late reply is dropped. Giving up does not cancel the command, which the browser
    // may still carry out.
    pending_.erase(id);
    // A reply that made it in wins over a close or a give-way request that came at the same time.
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

// Listeners run on the reader thread with listeners_mutex_ held, so they must not add or remove
// listeners or wait for a call.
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

// Call this before sending the command that causes the event, since earlier events are not kept.
std::unique_ptr<DevToolsPipe::EventWait> DevToolsPipe::expect_event(
    std::function<bool(const DevToolsEvent&)> matches) {
    auto state = std::make_shared<EventWait::State>();
    state->matches = std::move(matches);
    std::lock_guard lock(listeners_mutex_);
    const int id = next_listener_++;
    // Read under listeners_mutex_: mark_closed clears open_ before taking that lock, so a close is
    // either seen here or finds the new wait in the map.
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
        const std::size_t n = process_->read_some(chunk);
        if (n == 0) break;
        // Only the new bytes can hold the end of a message.
        std::size_t scanned = buffer.size();
        buffer.append(chunk.data(), n);
        std::size_t start = 0;
        // One read may hold several messages or part of one. From an empty buffer, "A\0B\0C"
        // dispatches A and B and leaves C to be completed by the next read.
        for (std::size_t nul; (nul = buffer.find('\0', scanned)) != std::string::npos;) {
            dispatch(std::string_view(buffer).substr(start, nul - start));
            start = nul + 1;
            scanned = start;
        }
        buffer.erase(0, start);
    }
    // Comes before reaping so that waiting callers wake at once, not after up to 2 s of waiting
    // for the exit.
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
        // The matcher runs under both locks and must not call back into the pipe.
        if (!state->event && state->matches(event)) {
            state->event = event;
            state->cv.notify_all();
        }
    }
}

void DevToolsPipe::mark_closed(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        // The first reason given stays.
        if (!open_) return;
        open_ = false;
        closed_reason_ = reason;
        replied_.notify_all();
    }
    // mutex_ is released by now; expect_event takes these two locks in the opposite order, and
    // holding both here could deadlock.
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

// Both the reader and a closing thread come here; the lock and reaped_ let the exit be collected
// once. exit_code_ also needs mutex_, under which exit_code() reads it.
void DevToolsPipe::reap(double wait_seconds) {
    std::lock_guard reap_lock(reap_mutex_);
    if (reaped_ || !process_->wait_for_exit(wait_seconds)) return;
    std::lock_guard lock(mutex_);
    exit_code_ = process_->exit_code();
    reaped_ = true;
}

// Asks first, then forces. With a grace of 2 s the reply and the exit may take up to 2 s each,
// then the process is killed and given 5 s more; a grace of 0 skips the request.
void DevToolsPipe::close(double grace_seconds) {
    if (!process_) return;  // it never started
    if (is_open() && grace_seconds > 0) {
        (void)call("Browser.close", core::Json::object(), grace_seconds);
    }
    reap(grace_seconds);
    {
        std::lock_guard reap_lock(reap_mutex_);
        // Under reap_mutex_ the reader cannot collect the process between the check and the kill.
        if (!reaped_) process_->kill();
    }
    reap(5.0);
    // Wakes the reader even if a helper process of the browser still holds the other end.
    process_->stop_reading();
    if (reader_.joinable()) reader_.join();
    mark_closed("浏览器已关闭");
    {
        // Other threads may still be sending; they see the closed end, never a reused one.
        std::lock_guard lock(write_mutex_);
        process_->close_commands();
    }
    // Closed last, after the join, when the reader no longer reads from it.
    process_->close_replies();
}

}  // namespace zelmoro::platform::browser
