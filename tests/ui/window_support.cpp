#include "window_support.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <algorithm>
#include <thread>

namespace zelmoro::testing {

void RecordingPrompter::answer_questions(bool yes) {
    std::lock_guard lock(mutex_);
    answer_ = yes;
}

// Appends to the queue, so answers left over from an earlier call are used first.
void RecordingPrompter::answer_next(std::initializer_list<bool> answers) {
    std::lock_guard lock(mutex_);
    next_answers_.insert(next_answers_.end(), answers.begin(), answers.end());
}

std::vector<RecordingPrompter::Box> RecordingPrompter::boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

bool RecordingPrompter::saw(const std::string& kind, const std::string& text) const {
    // Searches a copy; boxes() takes the non-recursive mutex itself, so holding it here would
    // deadlock.
    const auto all = boxes();
    return std::any_of(all.begin(), all.end(),
                       [&](const Box& box) { return box.kind == kind && box.text == text; });
}

void RecordingPrompter::record(const char* kind, const std::string& title,
                               const std::string& text) {
    std::lock_guard lock(mutex_);
    boxes_.push_back({kind, title, text});
}

void RecordingPrompter::warning(const std::string& title, const std::string& text) {
    record("warning", title, text);
}

void RecordingPrompter::error(const std::string& title, const std::string& text) {
    record("error", title, text);
}

void RecordingPrompter::information(const std::string& title, const std::string& text) {
    record("information", title, text);
}

void RecordingPrompter::while_asking(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    while_asking_ = std::move(hook);
}

bool RecordingPrompter::ask_yes_no(const std::string& title, const std::string& text) {
    // Recorded before the hook runs, so the hook can already find this question in boxes().
    record("question", title, text);
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        // Copied out so the hook runs unlocked and may call back into this object.
        hook = while_asking_;
    }
    if (hook) hook();
    std::lock_guard lock(mutex_);
    // Read after the hook, which can therefore still change the answer. After answer_next({true,
    // false}), three questions get yes, no, then answer_.
    if (next_answers_.empty()) return answer_;
    const bool answer = next_answers_.front();
    next_answers_.pop_front();
    return answer;
}

namespace {

void pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents() does not itself deliver deleteLater() deletions when no outer event loop is
    // running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

std::string label_text(const QWidget& window, const char* name) {
    const auto* label = find_child<QLabel>(window, name);
    return label ? label->text().toStdString() : std::string();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Checked only after done() fails, so even a zero limit tests the condition once.
        if (std::chrono::steady_clock::now() > until) return false;
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void spin_events(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    // A zero or negative span pumps nothing.
    while (std::chrono::steady_clock::now() < until) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ui::UnsavedChoice RecordingPrompter::ask_save_discard_cancel(const std::string& title,
                                                             const std::string& text) {
    record("unsaved", title, text);
    std::lock_guard lock(mutex_);
    return unsaved_answer_;
}

void RecordingPrompter::answer_unsaved(ui::UnsavedChoice choice) {
    std::lock_guard lock(mutex_);
    unsaved_answer_ = choice;
}

void RecordingNotifier::notify(const std::string& text, bool alarm) {
    std::lock_guard lock(mutex_);
    notices_.push_back({text, alarm});
}

std::vector<RecordingNotifier::Notice> RecordingNotifier::notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
}

}  // namespace zelmoro::testing
