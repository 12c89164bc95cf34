/*
 * Plays the member site for client tests: a test scripts a reply per path with answer(), points
 * the client at origin(), and afterwards reads requests(). Replies stay in force until replaced,
 * and a path without one gives a bare 404. Server threads and the test share the reply map, so
 * both sides take the mutex.
 */
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::member {

// No proxy variable of the machine may steer a test's requests.
class NoProxyVariables {
public:
    NoProxyVariables() {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"}) {
            unset_.emplace_back(name, std::nullopt);
        }
    }

private:
    // A deque builds its elements in place and never moves them when it grows, so ScopedEnv need
    // not be movable.
    std::deque<testing::ScopedEnv> unset_;
};

// A member site on loopback whose replies a test scripts per path: status and body.
class MemberSiteDouble {
public:
    MemberSiteDouble() {
        const auto handler = [this](const testing::http::Request& req,
                                    testing::http::Response& res) {
            Reply reply;
            {
                // The reply is copied out and the lock dropped before any delay; otherwise one
                // slow answer would block the other requests and answer() itself.
                const std::lock_guard lock(mutex_);
                const auto it = replies_.find(req.path);
                if (it == replies_.end()) {
                    res.status = 404;
                    return;
                }
                reply = it->second;
            }
            if (reply.delay_seconds > 0) {
                server_.wait_or_release(reply.delay_seconds);
            }
            res.status = reply.status;
            res.set_content(reply.body, reply.content_type);
        };
        // Lookup goes by path alone, so a GET and a POST to the same path get the same reply.
        server_.http().get(".*", handler);
        server_.http().post(".*", handler);
        server_.start();
    }
    ~MemberSiteDouble() {
        // Delayed handlers are woken first, so that stop() need not sit out their delays.
        server_.release_waiters();
        server_.stop();
    }

    // answer() fills this by position, so status and body must remain the first two fields.
    struct Reply {
        int status = 200;
        std::string body;
        std::string content_type = "application/json";
        double delay_seconds = 0;
    };

    void answer(const std::string& path, Reply reply) {
        const std::lock_guard lock(mutex_);
        replies_[path] = std::move(reply);
    }
    void answer(const std::string& path, int status, std::string body) {
        answer(path, Reply{status, std::move(body)});
    }

    std::string origin() const { return server_.origin(); }
    std::vector<testing::RecordedRequest> requests() const { return server_.requests(); }
    testing::LoopbackServer& server() { return server_; }

private:
    // The server is declared last and thus destroyed first, while the mutex and map its handlers
    // use still exist.
    NoProxyVariables no_proxy_;
    std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    testing::LoopbackServer server_;
};

// A sign-in reply of the site for that member.
inline std::string userinfo_reply(const std::string& token, const std::string& username = "alice",
                                  long long id = 7) {
    // Token and username are pasted in unescaped, so they must not contain quotes or backslashes.
    return R"({"code":0,"message":"","result":{"userinfo":{"id":)" + std::to_string(id) +
           R"(,"username":")" + username + R"(","nickname":"","token":")" + token +
           R"(","mobile":"13800000000"}}})";
}

}  // namespace zelmoro::member
