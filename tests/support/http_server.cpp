/*
 * Runs an HTTP/1.1 server in the test process. One acceptor thread queues connections, and workers
 * take them off the queue; each worker stays with its connection, reading requests and answering
 * them until either side ends it. The queue, the idle count and the list of sockets being served
 * are shared under work_mutex_, while stopping_ is an atomic that the loops poll. Routes and the
 * observer are read by the workers without a lock, so they must be set before start().
 */
#include "support/http_server.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "support/http_wire.hpp"

namespace zelmoro::testing::http {

namespace {

// A client that sends nothing for this long loses its connection, idle or mid-request.
constexpr int READ_LIMIT_MS = 5000;
constexpr double SEND_LIMIT_SECONDS = 5;

bool send_text(const TcpSocket& socket, std::string_view text) {
    return socket.send_all(text.data(), text.size());
}

std::string lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes "a%20b" to "a b". An escape that is cut short or not hexadecimal stays as it is, so "%4"
// comes out as "%4".
std::string percent_decoded(const std::string& text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else if (text[i] == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits on '&' and '=' before decoding, so an encoded "%26" stays inside its value. "a=1&b&c=x+y"
// adds a="1", b="" and c="x y"; a repeated name keeps every value.
void add_params(const std::string& text, std::multimap<std::string, std::string>& params) {
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const auto pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const auto equals = pair.find('=');
            params.emplace(percent_decoded(pair.substr(0, equals), true),
                           equals == std::string::npos
                               ? std::string()
                               : percent_decoded(pair.substr(equals + 1), true));
        }
        // At the last pair end equals text.size(), so start passes it and the loop stops.
        start = end + 1;
    }
}

const char* reason_of(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Unknown";
    }
}

// Request line and header fields; false when they are not HTTP.
bool parse_head(const std::string& head, Request& request, std::string& version) {
    auto line_end = head.find("\r\n");
    const auto line = head.substr(0, line_end);
    const auto first_space = line.find(' ');
    // Searching from the back leaves the version as the last word. A line with a single space
    // finds the same position twice and is refused.
    const auto second_space = line.rfind(' ');
    if (first_space == std::string::npos || second_space == first_space) return false;
    request.method = line.substr(0, first_space);
    request.target = line.substr(first_space + 1, second_space - first_space - 1);
    version = line.substr(second_space + 1);
    if (!version.starts_with("HTTP/1.") || request.target.empty()) return false;

    // The target is cut at '?' before decoding, so an encoded "%3F" remains part of the path. A
    // '+' in the path also stays a plus.
    const auto question = request.target.find('?');
    request.path = percent_decoded(request.target.substr(0, question), false);
    if (question != std::string::npos)
        add_params(request.target.substr(question + 1), request.params);

    return parse_fields(head, line_end, request.headers);
}

// Writes a streamed reply's bytes as chunks, or as they are for an announced length.
class SocketSink : public DataSink {
public:
    SocketSink(const TcpSocket& socket, bool chunked) : socket_(socket), chunked_(chunked) {}

    bool write(const char* data, std::size_t size) override {
        if (failed_) return false;
        // An empty chunk would go out as "0\r\n\r\n", which is the end marker, and would finish
        // the reply early.
        if (size == 0) return true;
        bool sent = true;
        if (chunked_) {
            // Each chunk starts with its size in hexadecimal: 26 bytes go out under "1a\r\n".
            char size_line[32];
            const int length = std::snprintf(size_line, sizeof size_line, "%zx\r\n", size);
            sent = socket_.send_all(size_line, static_cast<std::size_t>(length)) &&
                   socket_.send_all(data, size) && socket_.send_all("\r\n", 2);
        } else {
            sent = socket_.send_all(data, size);
        }
        failed_ = !sent;
        // Counts payload only, not chunk framing, so a provider gets an offset into its own data.
        offset_ += size;
        return sent;
    }

    // Only the first call counts, so the closing chunk is sent at most once. For an announced
    // length there is nothing to send, and the call just ends the loop in answer().
    void done() override {
        if (done_) return;
        done_ = true;
        if (chunked_ && !failed_) failed_ = !socket_.send_all("0\r\n\r\n", 5);
    }

    bool is_done() const { return done_; }
    bool failed() const { return failed_; }
    std::size_t offset() const { return offset_; }

private:
    const TcpSocket& socket_;
    bool chunked_;
    bool failed_ = false;
    bool done_ = false;
    std::size_t offset_ = 0;
};

}  // namespace

// Makes "content-type" and "Content-Type" the same key, so lookups and erase() on Headers ignore
// case.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

std::string Request::get_header_value(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

bool Request::has_param(const std::string& name) const { return params.count(name) > 0; }

std::string Request::get_param_value(const std::string& name) const {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// Adds a line and replaces none: two calls with one name send two header lines. The setters below
// erase their own header first and so keep it single.
void Response::set_header(const std::string& name, const std::string& value) {
    headers.emplace(name, value);
}

void Response::set_content(std::string content, const std::string& content_type) {
    body = std::move(content);
    headers.erase("Content-Type");
    headers.emplace("Content-Type", content_type);
}

void Response::set_redirect(const std::string& location, int code) {
    // A code outside 300 to 399 falls back to 302: 308 is kept, 200 is not.
    status = code >= 300 && code < 400 ? code : 302;
    headers.erase("Location");
    headers.emplace("Location", location);
}

// When several kinds of content are set, answer() prefers this provider, then the sized one, then
// body.
void Response::set_chunked_content_provider(const std::string& content_type,
                                            ChunkedProvider provider) {
    headers.erase("Content-Type");
    headers.emplace("Content-Type", content_type);
    chunked_provider = std::move(provider);
}

void Response::set_content_provider(std::size_t length, const std::string& content_type,
                                    SizedProvider provider) {
    headers.erase("Content-Type");
    headers.emplace("Content-Type", content_type);
    provided_length = length;
    sized_provider = std::move(provider);
}

// The threads use the members, so they must be joined before the members are destroyed.
Server::~Server() { stop(); }

void Server::get(const std::string& pattern, Handler handler) {
    route("GET", pattern, std::move(handler));
}

void Server::post(const std::string& pattern, Handler handler) {
    route("POST", pattern, std::move(handler));
}

// The pattern is compiled here, so a malformed one throws std::regex_error at registration and not
// during a request.
void Server::route(const std::string& method, const std::string& pattern, Handler handler) {
    routes_.push_back({method, std::regex(pattern), std::move(handler)});
}

void Server::set_request_observer(std::function<void(const Request&)> observer) {
    observer_ = std::move(observer);
}

int Server::start(const std::string& host) {
    host_ = host;
    // Port 0 lets the system choose a free port, which is then read back from the bound socket.
    listener_ = TcpSocket::listen_on(host, 0);
    port_ = listener_.local_port();
    // Cleared before the acceptor starts, since accept_loop() returns as soon as it sees the flag;
    // this also allows a start after a stop().
    stopping_ = false;
    acceptor_ = std::thread([this] { accept_loop(); });
    return port_;
}

void Server::stop() {
    // Covers a server that never started and a repeated call, such as the destructor's after an
    // explicit stop().
    if (!acceptor_.joinable()) return;
    // Must be set before the waking connection, or the acceptor would queue that connection and
    // block in accept() again.
    stopping_ = true;
    // A connection of our own wakes the acceptor on every system.
    TcpSocket::connect_to(host_, port_);
    // Once the acceptor is joined nobody else uses listener_ or adds to workers_, so both can be
    // touched without the lock below.
    acceptor_.join();
    listener_ = TcpSocket();
    {
        // A worker tests stopping_ while holding this mutex. Taking it here, after the flag is
        // set, means that each worker either sees the flag or is already waiting when notify_all()
        // comes.
        const std::lock_guard lock(work_mutex_);
        // The pointers are valid here because work() removes its own under the same mutex before
        // the socket goes away.
        for (const auto* socket : serving_) socket->shut_down();
        waiting_.clear();
    }
    work_cv_.notify_all();
    for (auto& worker : workers_) worker.join();
    workers_.clear();
}

void Server::accept_loop() {
    for (;;) {
        auto client = listener_.accept();
        if (stopping_) return;
        if (!client.valid()) {
            // The pause keeps a lasting accept failure from turning into a busy loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        client.tune_for_replies(SEND_LIMIT_SECONDS);
        const std::lock_guard lock(work_mutex_);
        waiting_.push_back(std::move(client));
        // Compares with the queue's length because a worker already notified still counts as idle
        // until it wakes. With one idle worker, a first waiting connection starts no thread and a
        // second one does.
        if (waiting_.size() > idle_workers_) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // No room for another thread: the connection waits for a busy worker.
            }
        }
        work_cv_.notify_one();
    }
}

void Server::work() {
    // The lock is held for all the bookkeeping and released only while waiting or serving.
    std::unique_lock lock(work_mutex_);
    for (;;) {
        ++idle_workers_;
        work_cv_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        --idle_workers_;
        if (stopping_) return;
        // The worker owns the socket for this pass of the loop; serving_ merely holds its address
        // so that stop() can reach it.
        const TcpSocket socket = std::move(waiting_.front());
        waiting_.pop_front();
        serving_.push_back(&socket);
        lock.unlock();
        serve(socket);
        lock.lock();
        // Has to come before the socket leaves scope, or stop() could follow a dangling pointer.
        std::erase(serving_, &socket);
    }
}

void Server::serve(const TcpSocket& socket) {
    // One Reader lasts for the whole connection, because bytes of a following request may already
    // sit in its buffer.
    Reader reader(socket, stopping_, READ_LIMIT_MS);
    for (std::string head; reader.read_head(head);) {
        Request request;
        std::string version;
        bool whole = parse_head(head, request, version);
        // Such a client may hold its body back until it gets this interim reply, so it goes out
        // before the body is read.
        if (whole && request.get_header_value("Expect") == "100-continue") {
            whole = send_text(socket, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        if (whole && lower(request.get_header_value("Transfer-Encoding")) == "chunked") {
            whole = read_chunked_body(reader, request.body);
        } else if (whole && request.headers.count("Content-Length")) {
            try {
                whole = reader.read_exactly(std::stoul(request.get_header_value("Content-Length")),
                                            request.body);
            } catch (const std::exception&) {
                whole = false;
            }
        }
        // After a bad head or a partial body the start of the next request is unknown, so the
        // connection cannot be reused.
        if (!whole) {
            send_text(socket,
                      "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        }
        // Form fields join those from the query; a name present in both has two entries.
        if (request.get_header_value("Content-Type")
                .starts_with("application/x-www-form-urlencoded")) {
            add_params(request.body, request.params);
        }
        const auto connection_header = lower(request.get_header_value("Connection"));
        // HTTP/1.1 keeps the connection unless told "close", while other 1.x versions close it
        // unless told "keep-alive".
        const bool client_keeps = version == "HTTP/1.1" ? connection_header != "close"
                                                        : connection_header == "keep-alive";
        if (!answer(socket, request, client_keeps) || !client_keeps || stopping_) break;
    }
    socket.shut_down();
}

const Server::Route* Server::route_for(const Request& request) const {
    // HEAD is matched against the GET routes; answer() later leaves out the body.
    const auto& method = request.method == "HEAD" ? std::string("GET") : request.method;
    for (const auto& route : routes_) {
        // The pattern must cover the whole path: "/items/[0-9]+" matches "/items/12" but not
        // "/items/12/x".
        if (route.method == method && std::regex_match(request.path, route.pattern)) return &route;
    }
    return nullptr;
}

bool Server::answer(const TcpSocket& socket, Request& request, bool keep_alive) {
    // Runs on the worker's thread and also sees requests that end in 404, so an observer may be
    // called from several threads at once.
    if (observer_) observer_(request);
    Response response;
    if (const auto* route = route_for(request)) {
        try {
            route->handler(request, response);
        } catch (const std::exception&) {
            // Starts afresh so that headers, body or providers set before the exception do not
            // leak into the 500 reply.
            response = Response();
            response.status = 500;
        }
    } else {
        response.status = 404;
    }

    const bool chunked = static_cast<bool>(response.chunked_provider);
    std::string head =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reason_of(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else {
        const auto length =
            response.sized_provider ? response.provided_length : response.body.size();
        head += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    head +=
        keep_alive && !stopping_ ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!socket.send_all(head.data(), head.size())) return false;
    // The head still carries the length or chunked header a GET would get, but no provider is
    // called.
    if (request.method == "HEAD") return true;

    if (!chunked && !response.sized_provider) {
        return socket.send_all(response.body.data(), response.body.size());
    }
    SocketSink sink(socket, chunked);
    // A chunked reply ends only through done(); a sized one also ends at its length. For 10 bytes,
    // a provider that wrote 4 is next called with offset 4 and length 6.
    while (!sink.is_done()) {
        if (stopping_ || sink.failed()) return false;
        if (chunked) {
            // Returning here sends no closing chunk, so the client can tell that the reply was cut
            // short.
            if (!response.chunked_provider(sink.offset(), sink)) return false;
        } else {
            if (sink.offset() >= response.provided_length) break;
            if (!response.sized_provider(sink.offset(), response.provided_length - sink.offset(),
                                         sink)) {
                return false;
            }
        }
    }
    return !sink.failed();
}

}  // namespace zelmoro::testing::http
