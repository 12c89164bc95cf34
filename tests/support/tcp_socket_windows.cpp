/*
 * Carries out the socket calls through Winsock, with the SOCKET kept in the class's handle.
 * INVALID_SOCKET has all bits set, as INVALID has, so results are wrapped as they come and valid()
 * tells the outcome. Failures are reported as on Linux: listening throws, connecting and accepting
 * give back an invalid object, and the transfer calls answer through their return values.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <stdexcept>

#include "support/tcp_socket.hpp"

namespace zelmoro::testing {

namespace {

SOCKET socket_of(std::uintptr_t handle) { return static_cast<SOCKET>(handle); }

// Winsock wants starting once per process before the first socket.
void start_winsock() {
    // A static local is initialised once even when several threads arrive together. A failed start
    // is remembered, so later calls throw as well.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("Winsock does not start");
}

sockaddr_in address_of(const std::string& host, int port) {
    // listen_on and connect_to build the address before the socket, so Winsock is running by the
    // time new_socket needs it.
    start_winsock();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    if (InetPtonA(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        throw std::runtime_error("not an IPv4 address: " + host);
    }
    return address;
}

std::uintptr_t new_socket() {
    // Not inherited by child processes, as SOCK_CLOEXEC is on Linux.
    return static_cast<std::uintptr_t>(
        WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
}

}  // namespace

void TcpSocket::close() {
    if (valid()) closesocket(socket_of(handle_));
    handle_ = INVALID;
}

TcpSocket TcpSocket::listen_on(const std::string& host, int port) {
    auto address = address_of(host, port);
    TcpSocket listener(new_socket());
    // No SO_REUSEADDR: on Windows it lets another program take the port over.
    if (!listener.valid() ||
        bind(socket_of(listener.handle_), reinterpret_cast<sockaddr*>(&address), sizeof address) !=
            0 ||
        listen(socket_of(listener.handle_), SOMAXCONN) != 0) {
        // The listener's destructor closes a socket that was opened but could not be bound.
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    return listener;
}

TcpSocket TcpSocket::connect_to(const std::string& host, int port) {
    auto address = address_of(host, port);
    TcpSocket socket(new_socket());
    if (socket.valid() && connect(socket_of(socket.handle_), reinterpret_cast<sockaddr*>(&address),
                                  sizeof address) != 0) {
        // Closing resets the handle, and that is how the caller learns that the connection failed.
        socket.close();
    }
    return socket;
}

TcpSocket TcpSocket::accept() const {
    // Winsock calls are not interrupted by signals, so this needs no retry loop.
    return TcpSocket(static_cast<std::uintptr_t>(::accept(socket_of(handle_), nullptr, nullptr)));
}

int TcpSocket::local_port() const {
    sockaddr_in address{};
    int length = sizeof address;
    if (getsockname(socket_of(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    // Network byte order again; 0 is kept for a failed query.
    return ntohs(address.sin_port);
}

TcpSocket::Wait TcpSocket::wait_readable(int milliseconds) const {
    // POLLRDNORM asks for ordinary data. Hang-ups and errors are reported unasked, so ready can
    // also mean that the peer has gone.
    WSAPOLLFD entry{socket_of(handle_), POLLRDNORM, 0};
    const int ready = WSAPoll(&entry, 1, milliseconds);
    if (ready > 0) return Wait::ready;
    return ready == 0 ? Wait::timeout : Wait::failed;
}

long TcpSocket::receive(char* buffer, std::size_t size) const {
    // Winsock takes the length as an int, so `size` has to fit in one.
    const int got = recv(socket_of(handle_), buffer, static_cast<int>(size), 0);
    return got == SOCKET_ERROR ? -1 : got;
}

bool TcpSocket::send_all(const char* data, std::size_t size) const {
    while (size > 0) {
        // Lengths are ints here too, so large data goes in pieces of at most 1 << 20 bytes:
        // 2,500,000 bytes make two pieces of 1,048,576 and one of 402,848 when each is taken
        // whole.
        const int piece = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
        const int sent = send(socket_of(handle_), data, piece, 0);
        if (sent == SOCKET_ERROR || sent == 0) return false;
        // send may take less than the piece; the next round goes on from the first byte not yet
        // taken.
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void TcpSocket::tune_for_replies(double send_seconds) const {
    const BOOL yes = TRUE;
    setsockopt(socket_of(handle_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes),
               sizeof yes);
    // Windows wants this limit in milliseconds as a DWORD, not as a timeval: 2.5 seconds become
    // 2500. Fractions of a millisecond are cut off, and 0 means no limit.
    const DWORD limit = static_cast<DWORD>(send_seconds * 1000);
    setsockopt(socket_of(handle_), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit),
               sizeof limit);
}

void TcpSocket::shut_down() const {
    // This ends the traffic but keeps the handle, which close() releases later.
    if (valid()) shutdown(socket_of(handle_), SD_BOTH);
}

}  // namespace zelmoro::testing
