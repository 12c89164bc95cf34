#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace zelmoro::sandbox {

// A failure a test asked for, applied to the next matching replies.
struct Fault {
    std::string kind;
    // Only requests whose path equals this; empty matches every request.
    std::string path;
    int delay_ms = 3000;
    // Service-specific figures: an envelope code, a number of hits, ...
    int code = 1;
    int hits = 0;
};

// Faults queued through the loopback-only admin endpoint of a service:
//   POST /__admin/faults  {"kind": "...", "count": N, "path": "...", "delay_ms": N, ...}
//   GET  /__admin/faults   the faults still queued and their remaining uses
//   POST /__admin/faults/clear
// Kinds every service understands: "http_500" (HTML error page), "invalid_json",
// "json_array" and "slow" (answers normally after delay_ms).
class FaultQueue {
public:
    explicit FaultQueue(std::set<std::string> service_kinds);

    void mount_admin(httplib::Server& server);

    // Takes one use of the first queued fault that matches the path and `applies`.
    std::optional<Fault> take(const std::string& path,
                              const std::function<bool(const Fault&)>& applies);

    // Answers the transport-level kinds; waits out "slow" and returns false so the caller
    // answers normally; returns false for kinds it does not know.
    bool answer_common(const Fault& fault, httplib::Response& res);

    // Waits `delay_ms`, or less when the service shuts down.
    void pause(int delay_ms);

    void shut_down();

private:
    struct Queued {
        Fault fault;
        int remaining = 0;
    };

    std::set<std::string> kinds_;
    std::mutex mutex_;
    std::condition_variable shutdown_cv_;
    bool shutting_down_ = false;
    std::deque<Queued> queue_;
};

}  // namespace zelmoro::sandbox
