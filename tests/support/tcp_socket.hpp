#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelmoro::testing {

// One TCP socket of the tests' loopback servers and clients, closed with the object. The
// system's calls stay in tcp_socket_posix.cpp and tcp_socket_windows.cpp.
class TcpSocket {
public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Listening on `host` (an IPv4 address); port 0 takes an ephemeral one. Throws when the
    // address cannot be had.
    static TcpSocket listen_on(const std::string& host, int port);
    // Invalid when nothing listens there.
    static TcpSocket connect_to(const std::string& host, int port);

    bool valid() const { return handle_ != INVALID; }
    // The next connection; invalid once the listener fails or is shut down.
    TcpSocket accept() const;
    int local_port() const;

    enum class Wait { ready, timeout, failed };
    // Whether bytes (or the peer's end) arrive within `milliseconds`.
    Wait wait_readable(int milliseconds) const;
    // Bytes read (at most `size`), 0 at the peer's end, negative on failure.
    long receive(char* buffer, std::size_t size) const;
    // False when the peer is gone or the send limit passed first.
    bool send_all(const char* data, std::size_t size) const;

    // Small writes leave at once (a reply's body would otherwise wait for the client's
    // delayed ACK of its headers); sends give up after `seconds`.
    void tune_for_replies(double send_seconds) const;
    // Ends both directions now; a thread blocked on the socket returns.
    void shut_down() const;

private:
    static constexpr std::uintptr_t INVALID = ~std::uintptr_t{0};
    explicit TcpSocket(std::uintptr_t handle) : handle_(handle) {}
    void close();
    std::uintptr_t handle_ = INVALID;
};

}  // namespace zelmoro::testing
