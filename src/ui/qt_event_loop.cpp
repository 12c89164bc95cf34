#include "ui/qt_event_loop.hpp"

#include <utility>

namespace zelmoro::ui {
namespace {

// Never destroyed: a worker may still post while the program ends.
std::mutex& handoff_mutex() {
    static auto& mutex = *new std::mutex;
    return mutex;
}

}  // namespace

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
    if (context_ == nullptr) return;
    // Held while the call is queued and taken before it runs: Qt hands queued calls over under
    // locks of its own, which the thread sanitizer cannot see, and this shows it the hand-off.
    // One for all loops, since the call must not read anything of the poster's to find it.
    const std::lock_guard handing_over(handoff_mutex());
    QMetaObject::invokeMethod(
        context_,
        [callback = std::move(callback)] {
            { const std::lock_guard handed_over(handoff_mutex()); }
            callback();
        },
        Qt::QueuedConnection);
}

}  // namespace zelmoro::ui
