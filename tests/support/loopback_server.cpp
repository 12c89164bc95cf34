#include "loopback_server.hpp"

#include <chrono>
#include <stdexcept>

namespace zelmoro::testing {

std::string RecordedRequest::header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer(std::string host) : host_(std::move(host)) {
    // Without it a reply's body waits for the client's delayed ACK of its headers.
    server_.set_tcp_nodelay(true);
    // Recorded before routing, so a test sees a request whose handler is still busy; the body
    // is read only after that point and is filled in once the handler has run.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        const std::lock_guard lock(mutex_);
        in_flight_[&req] = requests_.size();
        requests_.push_back({req.method, req.path, req.target, req.headers, {}});
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        const std::lock_guard lock(mutex_);
        if (const auto it = in_flight_.find(&req); it != in_flight_.end()) {
            requests_[it->second].body = req.body;
            in_flight_.erase(it);
        }
    });
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
    port_ = server_.bind_to_any_port(host_);
    if (port_ <= 0) {
        throw std::runtime_error("loopback server cannot bind " + host_);
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is lost on a server whose accept loop has not begun yet.
    while (!server_.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LoopbackServer::stop() {
    release_waiters();
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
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
