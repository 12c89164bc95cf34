#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/json_value.hpp"
#include "core/outcome.hpp"
#include "platform/browser/browser_process.hpp"

// A Chromium child driven over the DevTools protocol on two pipes, one for commands and one for
// replies and events, each message one JSON object ended by a NUL byte. No debugging port is
// ever opened.
namespace zelmoro::platform::browser {

// One protocol event as the reader saw it; `session_id` is empty for browser-level events.
struct DevToolsEvent {
    std::string method;
    core::Json params;
    std::string session_id;
};

// The failure of a wait given up so that a bet may go first.
inline constexpr const char* GAVE_WAY = "内置浏览器让位于投注";

class DevToolsPipe {
public:
    // Starts the child; it answers once it is up (the first call waits for that).
    static core::Result<std::shared_ptr<DevToolsPipe>> spawn(const LaunchCommand& command);
    ~DevToolsPipe();
    DevToolsPipe(const DevToolsPipe&) = delete;
    DevToolsPipe& operator=(const DevToolsPipe&) = delete;

    // Sends one command and waits up to `timeout_seconds` for its reply: the `result` object,
    // or the protocol's error message. A reply that comes after the wait is thrown away. Safe
    // from any thread. A stop asked through `give_way` ends the wait at once with GAVE_WAY.
    core::Result<core::Json> call(const std::string& method, core::Json params,
                                  double timeout_seconds, const std::string& session_id = {},
                                  std::stop_token give_way = {});

    // Called on the reader thread for every event, in arrival order (before the replies that
    // follow it are handed out). Keep listeners short; they must not call back into the pipe.
    using Listener = std::function<void(const DevToolsEvent&)>;
    int add_listener(Listener listener);
    void remove_listener(int id);

    // Waits for the first event after this call that `matches` accepts; absent after the
    // time limit or when the pipe closes. Register with `expect_event` before sending the
    // command that causes the event, then `wait`.
    class EventWait {
    public:
        ~EventWait();
        EventWait(const EventWait&) = delete;
        EventWait& operator=(const EventWait&) = delete;
        std::optional<DevToolsEvent> wait(double timeout_seconds);

    private:
        friend class DevToolsPipe;
        struct State;
        EventWait(DevToolsPipe& pipe, std::shared_ptr<State> state, int id);
        DevToolsPipe& pipe_;
        std::shared_ptr<State> state_;
        int id_;
    };
    std::unique_ptr<EventWait> expect_event(std::function<bool(const DevToolsEvent&)> matches);

    // False once the child closed its end (exited, crashed or was killed).
    bool is_open() const;
    // Why the pipe closed; empty while open.
    std::string closed_reason() const;
    ProcessId pid() const { return process_ ? process_->id() : -1; }
    bool exited() const;
    // The child's exit code once it has been reaped; absent while it runs or when a signal
    // ended it.
    std::optional<int> exit_code() const;

    // Asks the browser to exit, waits up to `grace_seconds`, then kills it; always reaps it.
    void close(double grace_seconds);

private:
    DevToolsPipe() = default;
    core::Outcome start(const LaunchCommand& command);
    void read_loop();
    void dispatch(std::string_view message);
    void mark_closed(const std::string& reason);
    void reap(double wait_seconds);

    std::unique_ptr<BrowserProcess> process_;
    std::thread reader_;

    mutable std::mutex mutex_;
    std::condition_variable_any replied_;
    std::int64_t next_id_ = 1;
    // Commands waiting for a reply: id -> reply once it came.
    std::map<std::int64_t, std::optional<core::Json>> pending_;
    bool open_ = true;
    std::string closed_reason_;
    std::optional<int> exit_code_;

    std::mutex write_mutex_;
    std::mutex listeners_mutex_;
    std::map<int, Listener> listeners_;
    std::map<int, std::shared_ptr<EventWait::State>> event_waits_;
    int next_listener_ = 1;

    mutable std::mutex reap_mutex_;
    bool reaped_ = false;
};

}  // namespace zelmoro::platform::browser
