#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace zelmoro::testing {

// An Xvfb screen of its own, optionally with the openbox window manager, and DISPLAY
// pointing at it while the object lives. Window tests need a real window system without a
// desktop.
class VirtualDisplay {
public:
    // Absent, with the reason in `why_not`, when Xvfb (or openbox, when asked for) is not
    // installed or does not start.
    static std::unique_ptr<VirtualDisplay> start(bool with_window_manager, std::string& why_not);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }

private:
    VirtualDisplay() = default;

    pid_t server_ = -1;
    pid_t window_manager_ = -1;
    std::string name_;
    std::optional<ScopedEnv> display_;
    TempDir scratch_;
};

}  // namespace zelmoro::testing
