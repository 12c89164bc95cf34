/*
 * Moving a socket leaves INVALID behind in the source, so one object at a time owns the handle and
 * closes it.
 */
#include "support/tcp_socket.hpp"

#include <utility>

namespace zelmoro::testing {

TcpSocket::~TcpSocket() { close(); }

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : handle_(std::exchange(other.handle_, INVALID)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, INVALID);
    }
    return *this;
}

}  // namespace zelmoro::testing
