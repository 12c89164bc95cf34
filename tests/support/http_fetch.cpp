/*
 * Performs one HTTP/1.1 exchange over a connection opened for it. fetch() splits the origin into
 * host and port, sends head and body as a single buffer, then pulls the reply through a Reader.
 * The reply's status and headers decide how its body is delimited, and a step that fails yields an
 * absent result rather than a partial reply.
 */
#include "support/http_fetch.hpp"

#include <atomic>
#include <exception>

#include "support/http_wire.hpp"
#include "support/tcp_socket.hpp"

namespace zelmoro::testing::http {

std::string Reply::get_header_value(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::optional<Reply> fetch(const std::string& origin, const std::string& method,
                           const std::string& target, const Headers& headers,
                           const std::string& body, double seconds) {
    constexpr std::string_view scheme = "http://";
    if (!origin.starts_with(scheme)) return std::nullopt;
    const auto authority = origin.substr(scheme.size());
    const auto colon = authority.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    int port = 0;
    try {
        port = std::stoi(authority.substr(colon + 1));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto socket = TcpSocket::connect_to(authority.substr(0, colon), port);
    if (!socket.valid()) return std::nullopt;

    std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    // A POST or PUT without a body still announces a length of 0, so the receiver knows that none
    // follows.
    if (!body.empty() || method == "POST" || method == "PUT") {
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "Connection: close\r\n\r\n" + body;
    if (!socket.send_all(request.data(), request.size())) return std::nullopt;

    // Reader keeps a reference to a stop flag. Nothing sets this one, so only silence, an error or
    // the peer ends a wait.
    const std::atomic<bool> never{false};
    Reader reader(socket, never, static_cast<int>(seconds * 1000));
    std::string head;
    std::size_t line_end = 0;
    Reply reply;
    // An interim 1xx reply comes before the real one.
    do {
        if (!reader.read_head(head)) return std::nullopt;
        line_end = head.find("\r\n");
        const auto status_line = head.substr(0, line_end);
        try {
            // For "HTTP/1.1 200 OK" the text after the first space is "200 OK", and stoi stops at
            // the next space with 200.
            reply.status = std::stoi(status_line.substr(status_line.find(' ') + 1));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    } while (reply.status >= 100 && reply.status < 200);
    if (!parse_fields(head, line_end, reply.headers)) return std::nullopt;
    bool whole = true;
    if (method == "HEAD" || reply.status == 204 || reply.status == 304) {
        // No body follows these.
    } else if (reply.get_header_value("Transfer-Encoding") == "chunked") {
        whole = read_chunked_body(reader, reply.body);
    } else if (reply.headers.count("Content-Length")) {
        try {
            whole = reader.read_exactly(std::stoul(reply.get_header_value("Content-Length")),
                                        reply.body);
        } catch (const std::exception&) {
            whole = false;
        }
    } else {
        // With neither framing header the body ends where the connection does, which the request's
        // "Connection: close" brings about.
        whole = reader.read_to_end(reply.body);
    }
    if (!whole) return std::nullopt;
    return reply;
}

}  // namespace zelmoro::testing::http
