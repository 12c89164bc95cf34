#include "platform/browser/browser_launch.hpp"

#include <system_error>

#include "core/app_paths.hpp"
#include "core/os/environment.hpp"
#include "core/utf8_path.hpp"

namespace zelmoro::platform::browser {
namespace {

namespace fs = std::filesystem;

// Chromium's code for "this profile belongs to a browser that is already running".
constexpr int PROFILE_IN_USE_EXIT_CODE = 21;

std::string env_text(const char* name) { return core::os::get_env(name).value_or(""); }

std::string profile_in_use_text(const fs::path& profile_dir) {
    return "浏览器配置目录正被另一个浏览器窗口使用（" + core::utf8_text(profile_dir) +
           "）。请先关闭那个浏览器窗口，再重试。";
}

}  // namespace

std::vector<BrowserCandidate> browser_candidates() {
    std::vector<BrowserCandidate> candidates;
    if (const auto shipped = core::find_bundled_chromium_exe()) {
        candidates.push_back({"内置 Chromium", *shipped});
    }
    if (const auto chosen = env_text(CHROMIUM_VARIABLE); !chosen.empty()) {
        candidates.push_back({CHROMIUM_VARIABLE, core::utf8_path(chosen)});
    }
    for (auto& installed : installed_browsers()) candidates.push_back(std::move(installed));
    return candidates;
}

std::vector<std::string> browser_arguments(const fs::path& profile_dir) {
    std::vector<std::string> args{
        "--user-data-dir=" + core::utf8_text(profile_dir),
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
    if (sandbox_refused()) args.emplace_back("--no-sandbox");
    if (env_text(HEADLESS_VARIABLE) == "1") args.emplace_back("--headless=new");
    if (const auto rules = env_text(HOST_RULES_VARIABLE); !rules.empty()) {
        args.emplace_back("--host-resolver-rules=" + rules);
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
    if (profile_in_use(settings.profile_dir)) {
        return Answer::failure(profile_in_use_text(settings.profile_dir));
    }
    std::vector<std::string> attempts;
    for (const auto& candidate : candidates) {
        if (!is_program_file(candidate.executable)) {
            attempts.push_back(candidate.label + ": 未找到 " +
                               core::utf8_text(candidate.executable));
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
        if (code && (*code == PROFILE_IN_USE_EXIT_CODE || profile_in_use(settings.profile_dir))) {
            return Answer::failure(profile_in_use_text(settings.profile_dir));
        }
        std::string error = ready.error();
        if (code) error = "浏览器启动后立即退出（退出码 " + std::to_string(*code) + "）";
        attempts.push_back(candidate.label + ": " + error);
    }
    return Answer::failure(launch_failure_text(attempts));
}

}  // namespace zelmoro::platform::browser
