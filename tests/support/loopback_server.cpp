#include "loopback_server.hpp"

#include <chrono>

namespace zelmoro::testing {

std::string RecordedRequest::header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer(std::string host) : host_(std::move(host)) {
    // Recorded before the handler runs, so a test sees a request whose handler is still busy.
    server_.set_request_observer([this](const http::Request& req) {
        const std::lock_guard lock(mutex_);
        requests_.push_back({req.method, req.path, req.target, req.headers, req.body});
    });
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() { port_ = server_.start(host_); }

void LoopbackServer::stop() {
    release_waiters();
    server_.stop();
}

std::string LoopbackServer::origin() const {
    return "http://" + host_ + ":" + std::to_string(port_);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackServer::wait_or_release(double seconds) {
    std::unique_lock lock(mutex_);
    released_cv_.wait_for(lock, std::chrono::duration<double>(seconds),
                          [this] { return released_; });
}

void LoopbackServer::release_waiters() {
    {
        const std::lock_guard lock(mutex_);
        released_ = true;
    }
    released_cv_.notify_all();
}

}  // namespace zelmoro::testing
