#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "core/clock.hpp"
#include "core/run_log.hpp"
#include "notify/channel.hpp"
#include "notify/notice.hpp"

// Sends notices on a thread of its own, so no bet ever waits on a phone: posting only queues.
// The queue is bounded (the oldest goes first when it is full); a failure that may pass is
// tried again after each of the backoff waits, then the notice is dropped with one line in the
// run log naming the channel, never its address. Notices of one subject are sent at most once
// per coalescing window: those that come meanwhile wait, merged into the latest.
namespace zelmoro::notify {

struct NotifierOptions {
    std::size_t queue_max = 32;
    std::vector<std::chrono::milliseconds> backoff = {
        std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(15)};
    std::chrono::milliseconds coalesce_window = std::chrono::seconds(30);
    double timeout_seconds = 5.0;
    // How long closing waits for the queue to empty (one attempt each, no more waits); a
    // send still under way then ends on its own time limit, unwaited.
    std::chrono::milliseconds drain_on_close = std::chrono::seconds(3);
    // Empty: the system's proxy settings.
    std::string proxy;
};

struct NotifierCounts {
    int delivered = 0;
    int dropped = 0;  // given up or pushed out of a full queue
    int merged = 0;
};

class Notifier {
public:
    // `clock` stamps the robots' signatures; `run_log` may be null.
    Notifier(ChannelConfig channel, std::shared_ptr<const core::Clock> clock,
             std::shared_ptr<core::RunLog> run_log, NotifierOptions options = {});
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Any thread; never waits on the network.
    void post(Notice notice);
    // The settings changed; a send under way finishes on the old channel.
    void set_channel(ChannelConfig channel);
    ChannelConfig channel() const;

    NotifierCounts counts() const;
    // Until nothing is queued or being sent, at most `limit`; whether it got there.
    bool wait_idle(std::chrono::milliseconds limit) const;

private:
    struct Impl;
    // Shared with the sending thread, which may outlive a close that could not wait for it.
    std::shared_ptr<Impl> impl_;
};

}  // namespace zelmoro::notify
