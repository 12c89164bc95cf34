/*
 * Carries out the socket calls with POSIX descriptors, kept in the class's unsigned handle. A
 * failed call's -1 widens to all one bits, which is INVALID, so results are wrapped unchecked and
 * valid() tells the outcome. Listening throws on failure, connecting and accepting give back an
 * invalid object, and the transfer calls report through their return values.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/tcp_socket.hpp"

namespace zelmoro::testing {

namespace {

int fd_of(std::uintptr_t handle) { return static_cast<int>(handle); }

// inet_pton takes dotted numbers only, so a name such as localhost throws here, before a socket is
// opened.
sockaddr_in address_of(const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        throw std::runtime_error("not an IPv4 address: " + host);
    }
    return address;
}

}  // namespace

void TcpSocket::close() {
    if (valid()) ::close(fd_of(handle_));
    handle_ = INVALID;
}

TcpSocket TcpSocket::listen_on(const std::string& host, int port) {
    auto address = address_of(host, port);
    // Owned from here on, so the throw below also closes the descriptor.
    TcpSocket listener(
        static_cast<std::uintptr_t>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    const int yes = 1;
    // SO_REUSEADDR has to be set before bind: it lets a port be taken again while old connections
    // on it linger in TIME_WAIT.
    if (!listener.valid() ||
        ::setsockopt(fd_of(listener.handle_), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(fd_of(listener.handle_), reinterpret_cast<sockaddr*>(&address), sizeof address) !=
            0 ||
        ::listen(fd_of(listener.handle_), SOMAXCONN) != 0) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    return listener;
}

TcpSocket TcpSocket::connect_to(const std::string& host, int port) {
    auto address = address_of(host, port);
    TcpSocket socket(static_cast<std::uintptr_t>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    if (socket.valid() && ::connect(fd_of(socket.handle_), reinterpret_cast<sockaddr*>(&address),
                                    sizeof address) != 0) {
        socket.close();
    }
    return socket;
}

TcpSocket TcpSocket::accept() const {
    for (;;) {
        const int client = ::accept4(fd_of(handle_), nullptr, nullptr, SOCK_CLOEXEC);
        // EINTR only means that a signal came in, so the wait for a connection starts over.
        if (client >= 0 || errno != EINTR) return TcpSocket(static_cast<std::uintptr_t>(client));
    }
}

int TcpSocket::local_port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    // The port arrives in network byte order. After listen_on with port 0, this is how the port
    // the system picked is learned.
    return ntohs(address.sin_port);
}

TcpSocket::Wait TcpSocket::wait_readable(int milliseconds) const {
    pollfd entry{fd_of(handle_), POLLIN, 0};
    const int ready = ::poll(&entry, 1, milliseconds);
    // A hang-up or an error also makes poll return above zero, so ready does not promise bytes;
    // receive tells which it was.
    if (ready > 0) return Wait::ready;
    if (ready == 0) return Wait::timeout;
    // An interrupted wait counts as a timeout, so a timeout can come before `milliseconds` have
    // passed.
    return errno == EINTR ? Wait::timeout : Wait::failed;
}

long TcpSocket::receive(char* buffer, std::size_t size) const {
    for (;;) {
        const ssize_t got = ::recv(fd_of(handle_), buffer, size, 0);
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}

bool TcpSocket::send_all(const char* data, std::size_t size) const {
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which ends
        // the process by default.
        const ssize_t sent = ::send(fd_of(handle_), data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        // The send limit of tune_for_replies ends here too; part of the data may have left by
        // then.
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void TcpSocket::tune_for_replies(double send_seconds) const {
    const int yes = 1;
    ::setsockopt(fd_of(handle_), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    timeval limit{};
    // Whole seconds first, then the rest as microseconds: 2.5 gives tv_sec 2 and tv_usec 500000. A
    // limit of zero means none at all.
    limit.tv_sec = static_cast<time_t>(send_seconds);
    limit.tv_usec =
        static_cast<suseconds_t>((send_seconds - static_cast<double>(limit.tv_sec)) * 1e6);
    ::setsockopt(fd_of(handle_), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void TcpSocket::shut_down() const {
    // The descriptor stays open and owned; close() still has to release it.
    if (valid()) ::shutdown(fd_of(handle_), SHUT_RDWR);
}

}  // namespace zelmoro::testing
