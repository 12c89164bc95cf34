#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/tcp_socket.hpp"

// A small HTTP/1.1 server for the tests' loopback services, on plain sockets so that the
// same suites run on Linux and on Windows.
namespace zelmoro::testing::http {

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;

struct Request {
    std::string method;
    // The target's path, percent-decoded (the whole URL when a proxy is asked).
    std::string path;
    // The request target exactly as sent.
    std::string target;
    Headers headers;
    // From the query and from a form-encoded body, decoded.
    std::multimap<std::string, std::string> params;
    std::string body;

    // First value, or empty.
    std::string get_header_value(const std::string& name) const;
    bool has_param(const std::string& name) const;
    std::string get_param_value(const std::string& name) const;
};

// Where a streamed reply's bytes go.
class DataSink {
public:
    virtual ~DataSink() = default;
    // False once the client is gone; the provider should stop then.
    virtual bool write(const char* data, std::size_t size) = 0;
    // The reply is whole.
    virtual void done() = 0;
};

// Called with the bytes sent so far until it calls done(); false drops the connection.
using ChunkedProvider = std::function<bool(std::size_t offset, DataSink& sink)>;
// Called for the bytes still owed of a reply of announced length; false drops the connection.
using SizedProvider = std::function<bool(std::size_t offset, std::size_t length, DataSink& sink)>;

struct Response {
    int status = 200;
    Headers headers;
    std::string body;

    void set_header(const std::string& name, const std::string& value);
    void set_content(std::string content, const std::string& content_type);
    void set_redirect(const std::string& location, int code = 302);
    // Transfer-Encoding: chunked, as the provider makes the bytes.
    void set_chunked_content_provider(const std::string& content_type, ChunkedProvider provider);
    // Content-Length `length`, the bytes from the provider.
    void set_content_provider(std::size_t length, const std::string& content_type,
                              SizedProvider provider);

    ChunkedProvider chunked_provider;
    SizedProvider sized_provider;
    std::size_t provided_length = 0;
};

using Handler = std::function<void(const Request&, Response&)>;

// Routes are regular expressions over the whole path, tried in the order given; the first
// that matches answers, and a request none matches gets 404. Connections are kept alive
// and served on threads of their own.
class Server {
public:
    Server() = default;
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);
    void route(const std::string& method, const std::string& pattern, Handler handler);
    // Sees each request, body included, before its handler runs.
    void set_request_observer(std::function<void(const Request&)> observer);

    // Binds `host` on an ephemeral port and serves until stop(); returns the port.
    int start(const std::string& host);
    // Closes the listener and every connection; waits for the handlers running (a slow one
    // is the caller's to release first).
    void stop();

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    void accept_loop();
    void work();
    void serve(const TcpSocket& socket);
    // False when the reply could not be sent whole (the connection closes then).
    bool answer(const TcpSocket& socket, Request& request, bool keep_alive);
    const Route* route_for(const Request& request) const;

    std::vector<Route> routes_;
    std::function<void(const Request&)> observer_;
    std::string host_;
    int port_ = 0;
    TcpSocket listener_;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};

    // Connections are served by workers that, once started, stay for the next connection:
    // a test that takes the process's room for threads still finds the server's.
    std::mutex work_mutex_;
    std::condition_variable work_cv_;
    std::deque<TcpSocket> waiting_;
    std::vector<const TcpSocket*> serving_;
    std::vector<std::thread> workers_;
    std::size_t idle_workers_ = 0;
};

}  // namespace zelmoro::testing::http
