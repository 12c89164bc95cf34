/*
 * Queues notices under one mutex and sends them one at a time from a worker thread. `post` merges
 * a notice into a queued one of the same subject or appends it with the earliest time it may go.
 * The worker alternates between `next`, which waits for such a time, and `send`, which delivers,
 * retries or gives up. One condition variable announces new work, closing, a finished send and the
 * worker's end, so waiters recheck their own condition. The destructor sets `closing` with a
 * deadline, then joins the worker or leaves it to finish alone.
 */
#include "notify/notifier.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "net/http_client.hpp"

namespace zelmoro::notify {

namespace {

using Steady = std::chrono::steady_clock;

// `not_before` is on the steady clock, so a change of the wall clock doesn't shift the wait.
// `merged` counts the earlier notices that this one replaced, not itself.
struct Queued {
    Notice notice;
    Steady::time_point not_before;
    int merged = 0;
};

}  // namespace

struct Notifier::Impl {
    Impl(ChannelConfig channel_config, std::shared_ptr<const core::Clock> wall_clock,
         std::shared_ptr<core::RunLog> log, NotifierOptions notifier_options)
        : channel(std::move(channel_config)),
          clock(std::move(wall_clock)),
          run_log(std::move(log)),
          options(std::move(notifier_options)),
          http(net::ClientOptions{options.proxy}) {}

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    ChannelConfig channel;
    std::shared_ptr<const core::Clock> clock;
    std::shared_ptr<core::RunLog> run_log;
    NotifierOptions options;
    net::HttpClient http;
    std::deque<Queued> queue;
    // Per subject, the `not_before` given to its newest entry. It is written when posting, so it
    // may lie in the future.
    std::map<std::string, Steady::time_point> last_sent;
    bool sending = false;
    // Set when a full queue pushes a notice out, cleared when the worker next takes one; drops in
    // between are counted but not logged.
    bool overflowing = false;
    bool closing = false;
    bool finished = false;
    Steady::time_point close_deadline{};
    NotifierCounts counts;
    std::thread worker;

    void log(const std::string& text) const {
        if (run_log) run_log->write(core::RunEvent::NOTICE, text);
    }

    bool past_deadline() const { return closing && Steady::now() >= close_deadline; }

    // The first notice whose time has come, taken out of the queue; absent when closing is due.
    std::optional<Queued> next(std::unique_lock<std::mutex>& lock) {
        // The lock is held on entry and on return; only the waits below release it. Each wake-up
        // scans again from the front, since the queue may have changed meanwhile.
        while (true) {
            if (past_deadline() || (closing && queue.empty())) return std::nullopt;
            auto wake = Steady::time_point::max();
            const auto now = Steady::now();
            for (auto it = queue.begin(); it != queue.end(); ++it) {
                // Closing sends what waits for its window too.
                if (it->not_before <= now || closing) {
                    // Entries still waiting are passed over, so a later one that is ready
                    // overtakes them.
                    Queued item = std::move(*it);
                    queue.erase(it);
                    overflowing = false;
                    return item;
                }
                wake = std::min(wake, it->not_before);
            }
            if (closing) wake = std::min(wake, close_deadline);
            // No wake time means an empty queue and no closing, so only a notification can end the
            // wait.
            if (wake == Steady::time_point::max()) {
                changed.wait(lock);
            } else {
                changed.wait_until(lock, wake);
            }
        }
    }

    // Entered and left with the lock held. The item is already out of the queue, so a notice of
    // its subject posted meanwhile gets an entry of its own instead of merging.
    void send(Queued item, std::unique_lock<std::mutex>& lock) {
        if (item.merged > 0) {
            item.notice.message +=
                "\n（另有 " + std::to_string(item.merged) + " 条同类通知已合并）";
        }
        for (std::size_t attempt = 0;; ++attempt) {
            // Copied because `set_channel` may replace it while the lock is released; taking it
            // anew each time lets a retry use the new channel.
            const ChannelConfig config = channel;
            lock.unlock();
            const SendAnswer answer =
                send_notice(http, config, item.notice, clock->now(), options.timeout_seconds);
            lock.lock();
            if (answer.delivered) {
                counts.delivered += 1;
                return;
            }
            // With three backoff waits, attempts 0, 1 and 2 may be followed by another and attempt
            // 3 gives up: four sends at most.
            const bool again = answer.transient && attempt < options.backoff.size() && !closing;
            if (again) {
                const auto until = Steady::now() + options.backoff[attempt];
                // Closing cuts the wait short, and the notice is then dropped without another
                // attempt.
                changed.wait_until(lock, until, [this] { return closing; });
                if (!closing) continue;
            }
            counts.dropped += 1;
            log("通知发送失败（" + std::string(channel_label(config.kind)) + "）：" + answer.text +
                "，已放弃：" + std::string(notice_kind_title(item.notice.kind)));
            return;
        }
    }

    void run() {
        std::unique_lock lock(mutex);
        while (auto item = next(lock)) {
            // Set under the same hold of the lock that emptied the queue, so `wait_idle` can't
            // mistake a send about to start for idleness.
            sending = true;
            send(std::move(*item), lock);
            sending = false;
            changed.notify_all();
        }
        // Entries remain here only when the close deadline passed before they could be taken.
        if (!queue.empty()) {
            counts.dropped += static_cast<int>(queue.size());
            log("程序关闭，" + std::to_string(queue.size()) + " 条通知未发送（" +
                std::string(channel_label(channel.kind)) + "）");
            queue.clear();
        }
        finished = true;
        changed.notify_all();
    }
};

Notifier::Notifier(ChannelConfig channel, std::shared_ptr<const core::Clock> clock,
                   std::shared_ptr<core::RunLog> run_log, NotifierOptions options)
    : impl_(std::make_shared<Impl>(std::move(channel), std::move(clock), std::move(run_log),
                                   std::move(options))) {
    // The thread's own copy of the pointer keeps `Impl` alive after a detach.
    impl_->worker = std::thread([impl = impl_] { impl->run(); });
}

Notifier::~Notifier() {
    std::unique_lock lock(impl_->mutex);
    impl_->closing = true;
    impl_->close_deadline = Steady::now() + impl_->options.drain_on_close;
    impl_->changed.notify_all();
    // A send that hangs past the deadline is left to its own time limit: the window closes
    // now, and the thread, which owns what it uses, ends by itself.
    const bool done =
        impl_->changed.wait_until(lock, impl_->close_deadline, [this] { return impl_->finished; });
    lock.unlock();
    if (done) {
        impl_->worker.join();
    } else {
        // Destroying a joinable `std::thread` would terminate the program, and `Impl` may now be
        // destroyed on the worker itself.
        impl_->worker.detach();
    }
}

void Notifier::post(Notice notice) {
    auto& impl = *impl_;
    {
        const std::lock_guard lock(impl.mutex);
        if (impl.closing) return;
        const auto now = Steady::now();
        if (!notice.subject.empty()) {
            for (auto& queued : impl.queue) {
                if (queued.notice.subject == notice.subject) {
                    // The entry keeps its place and its `not_before` but takes the newer text:
                    // three posts merged this way leave one entry with `merged` at 2.
                    queued.merged += 1;
                    queued.notice = std::move(notice);
                    impl.counts.merged += 1;
                    impl.changed.notify_all();
                    return;
                }
            }
        }
        auto not_before = now;
        if (const auto sent = impl.last_sent.find(notice.subject);
            !notice.subject.empty() && sent != impl.last_sent.end()) {
            not_before = std::max(now, sent->second + impl.options.coalesce_window);
        }
        // Storing the planned time keeps the windows apart: with a 30 s window and a send at 0 s,
        // a post at 10 s is due at 30 s, and one at 35 s then waits until 60 s.
        if (!notice.subject.empty()) impl.last_sent[notice.subject] = not_before;
        impl.queue.push_back(Queued{std::move(notice), not_before, 0});
        if (impl.queue.size() > impl.options.queue_max) {
            const Notice oldest = impl.queue.front().notice;
            impl.queue.pop_front();
            impl.counts.dropped += 1;
            // Once per burst, not once per notice pushed out.
            if (!impl.overflowing) {
                impl.log("通知队列已满，丢弃最早的通知：" +
                         std::string(notice_kind_title(oldest.kind)));
            }
            impl.overflowing = true;
        }
    }
    impl.changed.notify_all();
}

void Notifier::set_channel(ChannelConfig channel) {
    const std::lock_guard lock(impl_->mutex);
    impl_->channel = std::move(channel);
}

ChannelConfig Notifier::channel() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->channel;
}

NotifierCounts Notifier::counts() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->counts;
}

bool Notifier::wait_idle(std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    // Notices waiting for their window count as queued, so this can take as long as that window.
    return impl_->changed.wait_for(lock, limit,
                                   [this] { return impl_->queue.empty() && !impl_->sending; });
}

}  // namespace zelmoro::notify
