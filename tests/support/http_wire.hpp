#pragma once

#include <atomic>
#include <string>

#include "support/http_server.hpp"
#include "support/tcp_socket.hpp"

// What the loopback server and its small client share of HTTP/1.1's framing.
namespace zelmoro::testing::http {

// A connection's bytes as they come; gives up when the peer is silent for `limit_ms`,
// leaves, or `stopping` is set.
class Reader {
public:
    Reader(const TcpSocket& socket, const std::atomic<bool>& stopping, int limit_ms)
        : socket_(socket), stopping_(stopping), limit_ms_(limit_ms) {}

    // Through the blank line that ends a message's head; false when none came whole.
    bool read_head(std::string& head);
    bool read_exactly(std::size_t size, std::string& out);
    bool read_line(std::string& line);
    // Whatever comes until the peer ends the connection.
    bool read_to_end(std::string& out);

private:
    bool fill();

    const TcpSocket& socket_;
    const std::atomic<bool>& stopping_;
    int limit_ms_;
    std::string buffer_;
    bool ended_ = false;
};

// The header fields after the first line of `head` (its end at `line_end`).
bool parse_fields(const std::string& head, std::size_t line_end, Headers& fields);
bool read_chunked_body(Reader& reader, std::string& body);

}  // namespace zelmoro::testing::http
