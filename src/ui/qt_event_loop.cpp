/*
 * Turns delayed callbacks into single-shot timers owned by the context, and posts into queued
 * calls on it. schedule() and cancel() use the timer map without a lock and so belong on the GUI
 * thread, while post() may come from a worker. forget_context() shuts both paths once the context
 * is destroyed.
 */
#include "ui/qt_event_loop.hpp"

#include <utility>

namespace zelmoro::ui {

QtEventLoop::QtEventLoop(QObject* context) : context_(context) {
    // Direct: runs on the GUI thread inside the context's destructor, before its queued
    // calls are discarded, so no post can slip in after it.
    destroyed_connection_ = QObject::connect(
        context, &QObject::destroyed, context, [this] { forget_context(); }, Qt::DirectConnection);
}

QtEventLoop::~QtEventLoop() {
    // A context that outlives the loop must not call forget_context() on a dead object.
    QObject::disconnect(destroyed_connection_);
    std::lock_guard lock(mutex_);
    for (auto& [handle, timer] : timers_) {
        if (timer) timer->deleteLater();
    }
}

void QtEventLoop::forget_context() {
    std::lock_guard lock(mutex_);
    context_ = nullptr;
    timers_.clear();  // children of the context, deleted with it
}

TimerHandle QtEventLoop::schedule(int delay_ms, std::function<void()> callback) {
    if (context_ == nullptr) return 0;
    const TimerHandle handle = next_handle_++;
    auto* timer = new QTimer(context_);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [this, handle, timer, cb = std::move(callback)] {
                         // Erased before the callback runs, so cancelling this handle from inside
                         // it does nothing. The timer is still emitting, hence deleteLater().
                         timers_.erase(handle);
                         timer->deleteLater();
                         cb();
                     });
    timers_.emplace(handle, timer);
    timer->start(delay_ms);
    return handle;
}

void QtEventLoop::cancel(TimerHandle handle) {
    const auto it = timers_.find(handle);
    if (it == timers_.end()) return;
    if (it->second) {
        it->second->stop();
        it->second->deleteLater();
    }
    timers_.erase(it);
}

void QtEventLoop::post(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    // The lock is held until the call is queued, so the context cannot go away after this check.
    if (context_ == nullptr) return;
    QMetaObject::invokeMethod(context_, std::move(callback), Qt::QueuedConnection);
}

}  // namespace zelmoro::ui
