#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "ui/notifier.hpp"
#include "ui/prompter.hpp"

// Helpers for tests that drive real windows offscreen.
namespace zelmoro::testing {

// Message boxes that never block: each box is recorded; a question takes the next scripted
// answer, else the standing one (no, unless told otherwise). Safe from any thread.
class RecordingPrompter final : public ui::Prompter {
public:
    struct Box {
        std::string kind;  // "warning", "error", "information", "question" or "unsaved"
        std::string title;
        std::string text;
        bool operator==(const Box&) const = default;
    };

    void answer_questions(bool yes);
    void answer_next(std::initializer_list<bool> answers);
    // Runs while each question is open, as whatever happens meanwhile in the window would.
    void while_asking(std::function<void()> hook);
    std::vector<Box> boxes() const;
    bool saw(const std::string& kind, const std::string& text) const;

    void warning(const std::string& title, const std::string& text) override;
    void error(const std::string& title, const std::string& text) override;
    void information(const std::string& title, const std::string& text) override;
    bool ask_yes_no(const std::string& title, const std::string& text) override;
    // Recorded as "unsaved"; answers the choice given last (discard unless told).
    ui::UnsavedChoice ask_save_discard_cancel(const std::string& title,
                                              const std::string& text) override;
    void answer_unsaved(ui::UnsavedChoice choice);

private:
    void record(const char* kind, const std::string& title, const std::string& text);

    mutable std::mutex mutex_;
    std::vector<Box> boxes_;
    std::deque<bool> next_answers_;
    bool answer_ = false;
    ui::UnsavedChoice unsaved_answer_ = ui::UnsavedChoice::DISCARD;
    std::function<void()> while_asking_;
};

// Desktop notices recorded instead of shown in the tray. Safe from any thread.
class RecordingNotifier final : public ui::Notifier {
public:
    struct Notice {
        std::string text;
        bool alarm = false;
        bool operator==(const Notice&) const = default;
    };
    void notify(const std::string& text, bool alarm) override;
    std::vector<Notice> notices() const;

private:
    mutable std::mutex mutex_;
    std::vector<Notice> notices_;
};

// The window's child of that type and object name; a test failure and nullptr when missing.
template <class W>
W* find_child(const QWidget& window, const char* name) {
    auto* widget = window.findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// The text of the window's label of that object name.
std::string label_text(const QWidget& window, const char* name);

// Runs the Qt event loop until `done` holds or the time is up; returns whether it held.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs the Qt event loop for a while, deleting what was scheduled for deletion.
void spin_events(std::chrono::milliseconds span);

}  // namespace zelmoro::testing
