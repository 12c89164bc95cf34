#include "platform/browser/browser_launch.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/app_paths.hpp"

namespace zelmoro::platform::browser {
namespace {

namespace fs = std::filesystem;

// Chromium's code for "this profile belongs to a browser that is already running".
constexpr int PROFILE_IN_USE_EXIT_CODE = 21;

bool env_is(const char* name, const char* value) {
    const char* set = std::getenv(name);
    return set != nullptr && std::string(set) == value;
}

std::string profile_in_use_text(const fs::path& profile_dir) {
    return "浏览器配置目录正被另一个浏览器窗口使用（" + profile_dir.string() +
           "）。请先关闭那个浏览器窗口，再重试。";
}

// Chromium marks a profile in use with a link "SingletonLock" -> "{host}-{pid}"; the profile
// is free again once that process is gone.
bool profile_held_by_running_browser(const fs::path& profile_dir) {
    std::error_code ec;
    const auto target = fs::read_symlink(profile_dir / "SingletonLock", ec).string();
    if (ec) return false;
    const auto dash = target.rfind('-');
    if (dash == std::string::npos) return false;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || target.substr(0, dash) != host) return false;
    const long pid = std::strtol(target.c_str() + dash + 1, nullptr, 10);
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

bool is_executable_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<BrowserCandidate> browser_candidates() {
    std::vector<BrowserCandidate> candidates;
    if (const auto shipped = core::find_bundled_chromium_exe()) {
        candidates.push_back({"内置 Chromium", *shipped});
    }
    if (const char* chosen = std::getenv(CHROMIUM_VARIABLE); chosen != nullptr && *chosen) {
        candidates.push_back({CHROMIUM_VARIABLE, chosen});
    }
    candidates.push_back({AUTOMATION_FACILITY_NAME, "/usr/lib/chromium/chromium"});
    candidates.push_back({"Microsoft Edge", "/opt/microsoft/msedge/msedge"});
    candidates.push_back({"Google Chrome", "/opt/google/chrome/chrome"});
    return candidates;
}

std::vector<std::string> browser_arguments(const fs::path& profile_dir) {
    std::vector<std::string> args{
        "--user-data-dir=" + profile_dir.string(),
        "--no-first-run",
        "--no-default-browser-check",
        // No switch that Chromium answers with a warning bar over the platform's page: a normal
        // user sees the page as in any browser.
        "--window-size=980,720",
        "--disable-background-networking",
        "--disable-component-update",
        // A minimized window must keep the page's timers running.
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
    };
    // Chromium refuses its sandbox as root; everyone else keeps it.
    if (::geteuid() == 0) args.emplace_back("--no-sandbox");
    if (env_is(HEADLESS_VARIABLE, "1")) args.emplace_back("--headless=new");
    if (const char* rules = std::getenv(HOST_RULES_VARIABLE); rules != nullptr && *rules) {
        args.emplace_back(std::string("--host-resolver-rules=") + rules);
    }
    args.emplace_back("about:blank");
    return args;
}

std::string launch_failure_text(const std::vector<std::string>& attempts) {
    std::string text = "无法启动内置浏览器。\n1) " + core::bundled_browser_hint() +
                       "\n2) 或安装 Microsoft Edge / Google Chrome 后重试\n";
    const std::size_t first = attempts.size() > 3 ? attempts.size() - 3 : 0;
    for (std::size_t i = first; i < attempts.size(); ++i) text += "\n" + attempts[i];
    return text;
}

core::Result<std::shared_ptr<DevToolsPipe>> launch_browser(
    const std::vector<BrowserCandidate>& candidates, const LaunchSettings& settings) {
    using Answer = core::Result<std::shared_ptr<DevToolsPipe>>;
    if (profile_held_by_running_browser(settings.profile_dir)) {
        return Answer::failure(profile_in_use_text(settings.profile_dir));
    }
    std::vector<std::string> attempts;
    for (const auto& candidate : candidates) {
        if (!is_executable_file(candidate.executable)) {
            attempts.push_back(candidate.label + ": 未找到 " + candidate.executable.string());
            continue;
        }
        auto spawned = DevToolsPipe::spawn(
            {candidate.executable, browser_arguments(settings.profile_dir), settings.log_file});
        if (!spawned) {
            attempts.push_back(candidate.label + ": " + spawned.error());
            continue;
        }
        auto pipe = spawned.value();
        auto ready = pipe->call("Browser.getVersion", core::Json::object(), settings.ready_seconds);
        if (ready) return Answer::success(std::move(pipe));

        // A browser that exited by itself has an exit code; one we had to kill has none.
        pipe->close(2.0);
        const auto code = pipe->exit_code();
        if (code && (*code == PROFILE_IN_USE_EXIT_CODE ||
                     profile_held_by_running_browser(settings.profile_dir))) {
            return Answer::failure(profile_in_use_text(settings.profile_dir));
        }
        std::string error = ready.error();
        if (code) error = "浏览器启动后立即退出（退出码 " + std::to_string(*code) + "）";
        attempts.push_back(candidate.label + ": " + error);
    }
    return Answer::failure(launch_failure_text(attempts));
}

}  // namespace zelmoro::platform::browser
