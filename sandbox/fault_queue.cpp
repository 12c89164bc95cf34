/*
 * Holds failures ordered by tests over HTTP and hands them to a service one use at a time. The
 * admin routes append, list and clear entries; take scans them in arrival order and uses up a
 * count, and answer_common then writes the broken reply or waits. One mutex guards both the queue
 * and the shutdown flag, because requests are handled on several threads. shut_down cuts short the
 * waits in pause, so it belongs before the server's threads are joined.
 */
#include "fault_queue.hpp"

#include "core/json_value.hpp"

namespace zelmoro::sandbox {

namespace {

// The constructor merges these into the kinds the admin route accepts. A name added here needs its
// own branch in answer_common, which otherwise returns false for it.
const std::set<std::string> COMMON_KINDS = {"http_500", "invalid_json", "json_array", "slow"};

bool _from_loopback(const httplib::Request& req) {
    return req.remote_addr == "127.0.0.1" || req.remote_addr == "::1";
}

void _answer_json(httplib::Response& res, int status, const core::Json& body) {
    res.status = status;
    res.set_content(core::dump_json_compact(body), "application/json; charset=utf-8");
}

}  // namespace

FaultQueue::FaultQueue(std::set<std::string> service_kinds) : kinds_(std::move(service_kinds)) {
    kinds_.insert(COMMON_KINDS.begin(), COMMON_KINDS.end());
}

void FaultQueue::mount_admin(httplib::Server& server) {
    // The handlers capture this, so the queue must outlive the server they are mounted on.
    server.Post("/__admin/faults", [this](const httplib::Request& req, httplib::Response& res) {
        if (!_from_loopback(req)) {
            _answer_json(res, 403, {{"error", "loopback only"}});
            return;
        }
        const auto body = core::parse_json(req.body);
        if (!body || !body->is_object()) {
            _answer_json(res, 400, {{"error", "expected a JSON object"}});
            return;
        }
        Queued queued;
        queued.fault.kind = core::json_text_member(*body, "kind").value_or("");
        if (!kinds_.contains(queued.fault.kind)) {
            _answer_json(res, 400, {{"error", "unknown fault kind"}});
            return;
        }
        queued.fault.path = core::json_text_member(*body, "path").value_or("");
        // The fallbacks repeat the defaults of Fault and must be kept in step with them. A body of
        // only a kind "slow" queues one use, on any path, with a wait of 3000 ms.
        queued.fault.delay_ms =
            static_cast<int>(core::json_whole_member(*body, "delay_ms").value_or(3000));
        queued.fault.code = static_cast<int>(core::json_whole_member(*body, "code").value_or(1));
        queued.fault.hits = static_cast<int>(core::json_whole_member(*body, "hits").value_or(0));
        queued.remaining = static_cast<int>(core::json_whole_member(*body, "count").value_or(1));
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(queued));
        }
        _answer_json(res, 200, {{"queued", true}});
    });
    server.Get("/__admin/faults", [this](const httplib::Request& req, httplib::Response& res) {
        if (!_from_loopback(req)) {
            _answer_json(res, 403, {{"error", "loopback only"}});
            return;
        }
        core::Json queued = core::Json::array();
        {
            const std::lock_guard lock(mutex_);
            for (const auto& q : queue_) {
                queued.push_back(
                    {{"kind", q.fault.kind}, {"path", q.fault.path}, {"count", q.remaining}});
            }
        }
        _answer_json(res, 200, {{"queued", queued}});
    });
    server.Post("/__admin/faults/clear",
                [this](const httplib::Request& req, httplib::Response& res) {
                    if (!_from_loopback(req)) {
                        _answer_json(res, 403, {{"error", "loopback only"}});
                        return;
                    }
                    {
                        const std::lock_guard lock(mutex_);
                        queue_.clear();
                    }
                    _answer_json(res, 200, {{"cleared", true}});
                });
}

std::optional<Fault> FaultQueue::take(const std::string& path,
                                      const std::function<bool(const Fault&)>& applies) {
    const std::lock_guard lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        // An entry that fails either test keeps its count. With "slow" for /a queued before
        // "http_500" for any path, a request for /b passes over the first and takes the second.
        // The predicate runs under the mutex, so it must not call back into this queue.
        if ((!it->fault.path.empty() && it->fault.path != path) || !applies(it->fault)) {
            continue;
        }
        // Copied first, because erase destroys the entry and invalidates the iterator.
        Fault fault = it->fault;
        // A count of 2 drops to 1 and the entry stays; the next use brings it to 0 and removes it.
        if (--it->remaining <= 0) {
            queue_.erase(it);
        }
        return fault;
    }
    return std::nullopt;
}

bool FaultQueue::answer_common(const Fault& fault, httplib::Response& res) {
    if (fault.kind == "http_500") {
        res.status = 500;
        res.set_content(
            "<html><head><title>500 Internal Server Error</title></head>"
            "<body><h1>Internal Server Error</h1></body></html>",
            "text/html; charset=utf-8");
        return true;
    }
    if (fault.kind == "invalid_json") {
        // The text breaks off inside a string, so a JSON parser fails although the content type
        // promises JSON.
        res.set_content(R"({"errorCode":0,"result":{"data":{"preDrawCode":"01,0)",
                        "application/json; charset=utf-8");
        return true;
    }
    if (fault.kind == "json_array") {
        res.set_content(R"([{"errorCode":0}])", "application/json; charset=utf-8");
        return true;
    }
    if (fault.kind == "slow") pause(fault.delay_ms);
    return false;
}

void FaultQueue::pause(int delay_ms) {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, so other requests can use the queue meanwhile. The predicate
    // keeps a spurious wake-up from ending the delay early and returns at once if shutdown has
    // already begun.
    shutdown_cv_.wait_for(lock, std::chrono::milliseconds(delay_ms),
                          [this] { return shutting_down_; });
}

void FaultQueue::shut_down() {
    {
        // Setting the flag under the mutex keeps a pause that has just tested it, but is not yet
        // asleep, from missing the notification.
        const std::lock_guard lock(mutex_);
        shutting_down_ = true;
    }
    shutdown_cv_.notify_all();
}

}  // namespace zelmoro::sandbox
