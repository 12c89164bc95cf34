/*
 * Passes TCP connections from a loopback port on to a service, and can cut them and come back on
 * the same port. An acceptor thread pairs each client with a new connection to the service and
 * starts two pump threads, one for each direction. Taking the relay down has a fixed order: end
 * the acceptor, wake and join the pumps, then close the sockets. The lists of sockets and pumps
 * are shared between the acceptor and down() under `mutex_`.
 */
#include "support/tcp_relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zelmoro::testing {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Copies bytes one way until either side ends, then ends both ways.
void pump(int from, int to) {
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
        // The end of the stream or an error leads to the half-close after the loop: `to` learns
        // that nothing more comes, while the other pump may still carry a reply.
        if (got <= 0) break;
        ssize_t sent = 0;
        // One send may take just part of the bytes, so the rest is sent from where it stopped.
        while (sent < got) {
            const ssize_t n =
                ::send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
            if (n <= 0) {
                ::shutdown(from, SHUT_RDWR);
                ::shutdown(to, SHUT_RDWR);
                return;
            }
            sent += n;
        }
    }
    ::shutdown(to, SHUT_WR);
}

}  // namespace

// Port 0 lets the system choose a free port, which listen_on() reads back into `port_`.
TcpRelay::TcpRelay(int target_port) : target_port_(target_port) { listen_on(0); }

TcpRelay::~TcpRelay() { down(); }

void TcpRelay::listen_on(int port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Address reuse lets up() bind the same port while cut connections still linger in the system.
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    auto address = loopback(port);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        ::close(listener);
        throw std::runtime_error("the relay cannot listen on port " + std::to_string(port));
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    const std::lock_guard lock(mutex_);
    listener_ = listener;
    acceptor_ = std::thread([this, listener] { accept_loop(listener); });
}

void TcpRelay::accept_loop(int listener) {
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // The shutdown of the listener in down() makes accept fail, which ends this thread.
        if (client < 0) return;
        const int service = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto address = loopback(target_port_);
        // When the service cannot be reached, the client is dropped and the relay goes on
        // accepting.
        if (::connect(service, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(service);
            ::close(client);
            continue;
        }
        const std::lock_guard lock(mutex_);
        sockets_.push_back(client);
        sockets_.push_back(service);
        pumps_.emplace_back(pump, client, service);
        pumps_.emplace_back(pump, service, client);
    }
}

void TcpRelay::down() {
    std::thread acceptor;
    std::vector<std::thread> pumps;
    std::vector<int> sockets;
    {
        const std::lock_guard lock(mutex_);
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        // Moved out under the lock but joined outside it: the acceptor may need the lock to enter
        // its last connection, and joining with the lock held could block for good.
        acceptor = std::move(acceptor_);
    }
    if (acceptor.joinable()) acceptor.join();
    {
        const std::lock_guard lock(mutex_);
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
        // Shutdown wakes pumps blocked in recv or send. The descriptors are closed after the joins
        // below, so no pump can touch a number that was given out again.
        for (const int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
        pumps = std::move(pumps_);
        sockets = std::move(sockets_);
        pumps_.clear();
        sockets_.clear();
    }
    for (auto& thread : pumps) thread.join();
    for (const int socket : sockets) ::close(socket);
}

// Call it after down(), while the port is free; `port_` keeps its value in between.
void TcpRelay::up() { listen_on(port_); }

}  // namespace zelmoro::testing
