#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/outcome.hpp"
#include "platform/browser/devtools_pipe.hpp"
#include "platform/browser/installed_browsers.hpp"

// Which Chromium to start, with which switches, and what to tell the user when none starts.
namespace zelmoro::platform::browser {

// The name the user knows the browser layer by.
inline constexpr const char* AUTOMATION_FACILITY_NAME = "Chromium";
// Names an executable to try before the system's browsers.
inline constexpr const char* CHROMIUM_VARIABLE = "ZELMORO_CHROMIUM";
// "1" starts the browser without a window.
inline constexpr const char* HEADLESS_VARIABLE = "ZELMORO_BROWSER_HEADLESS";
// Host resolver rules handed to the browser (tests keep it off every outside name).
inline constexpr const char* HOST_RULES_VARIABLE = "ZELMORO_BROWSER_HOST_RULES";

// In the order they are tried: the shipped build, ZELMORO_CHROMIUM, then the installed
// browsers (Chromium, Edge, Chrome).
std::vector<BrowserCandidate> browser_candidates();

// Switches for a persistent profile in `profile_dir`, with the headless and host-rule
// choices read from the environment.
std::vector<std::string> browser_arguments(const std::filesystem::path& profile_dir);

struct LaunchSettings {
    std::filesystem::path profile_dir;
    std::filesystem::path log_file;
    // How long a started browser may take to answer its first command.
    double ready_seconds = 30.0;
};

// The first candidate that starts and answers wins. A profile held by another running
// browser stops the attempt with a plain message; when every candidate fails, the message
// lists the install hint and the last three failures.
core::Result<std::shared_ptr<DevToolsPipe>> launch_browser(
    const std::vector<BrowserCandidate>& candidates, const LaunchSettings& settings);

// The message shown when no candidate starts, from the "{label}: {error}" lines of the
// failed attempts.
std::string launch_failure_text(const std::vector<std::string>& attempts);

}  // namespace zelmoro::platform::browser
