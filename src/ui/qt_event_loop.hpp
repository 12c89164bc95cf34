#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>
#include <memory>
#include <mutex>

#include "ui/event_loop.hpp"

namespace zelmoro::ui {

// The event loop over Qt: timers are single-shot QTimers and posts are queued calls, both
// owned by a context object. Once the context is destroyed, pending timers go with it and
// every later or still-queued post is dropped. Hold it by shared_ptr so workers can post
// after the window is gone.
class QtEventLoop final : public EventLoop {
public:
    explicit QtEventLoop(QObject* context);
    ~QtEventLoop() override;
    QtEventLoop(const QtEventLoop&) = delete;
    QtEventLoop& operator=(const QtEventLoop&) = delete;

    TimerHandle schedule(int delay_ms, std::function<void()> callback) override;
    void cancel(TimerHandle handle) override;
    void post(std::function<void()> callback) override;

private:
    void forget_context();

    std::mutex mutex_;  // guards context_ against posts from workers
    QObject* context_;
    QMetaObject::Connection destroyed_connection_;
    // GUI thread only.
    std::map<TimerHandle, QPointer<QTimer>> timers_;
    TimerHandle next_handle_ = 1;
};

}  // namespace zelmoro::ui
