#pragma once

#include <string>

namespace zelmoro::ui {

// Desktop notices for a user who is not looking at the window (the system tray); tests put a
// recorder in place of the tray.
class Notifier {
public:
    virtual ~Notifier() = default;

    // `alarm`: something needs the user; otherwise an all-clear or a passing word.
    virtual void notify(const std::string& text, bool alarm) = 0;
};

}  // namespace zelmoro::ui
