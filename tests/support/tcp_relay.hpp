#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelmoro::testing {

// A TCP relay on 127.0.0.1 in front of a loopback service, that a test can take down and bring
// back on the same port: while it is down, connections are refused and those that were open
// are cut, as when the network between a browser and a site goes away.
class TcpRelay {
public:
    explicit TcpRelay(int target_port);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void down();
    void up();

private:
    void listen_on(int port);
    void accept_loop(int listener);

    int target_port_;
    int port_ = 0;
    std::mutex mutex_;
    int listener_ = -1;
    std::thread acceptor_;
    // Both ends of every relayed connection, and the threads pumping them.
    std::vector<int> sockets_;
    std::vector<std::thread> pumps_;
};

}  // namespace zelmoro::testing
