#include <unistd.h>

#include <system_error>

#include "platform/browser/installed_browsers.hpp"

namespace zelmoro::platform::browser {

std::vector<BrowserCandidate> installed_browsers() {
    // Debian's real binary: /usr/bin/chromium is a wrapper script that adds switches of its own.
    return {{"Chromium", "/usr/lib/chromium/chromium"},
            {"Microsoft Edge", "/opt/microsoft/msedge/msedge"},
            {"Google Chrome", "/opt/google/chrome/chrome"}};
}

bool is_program_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

bool sandbox_refused() { return ::geteuid() == 0; }

}  // namespace zelmoro::platform::browser
