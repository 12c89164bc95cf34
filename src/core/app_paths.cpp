/*
 * Decides where shipped files are read and the user's files are written, and finds a bundled
 * Chromium build. The resource, data and browser paths start from get_app_layout, which is worked
 * out again on each call, so a changed ZELMORO_APP_ROOT takes effect at once.
 * find_bundled_chromium_exe gathers candidates and newest_file picks one;
 * configure_browser_location then publishes the browsers folder through an environment variable.
 * That step runs once per process, guarded by the one piece of shared state here, _CONFIGURED.
 */
#include "core/app_paths.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <vector>

#include "core/os/environment.hpp"
#include "core/os/folders.hpp"
#include "core/utf8_path.hpp"

namespace zelmoro::core {
namespace {

namespace fs = std::filesystem;

// Set by the first configure_browser_location call and not reset here; later calls report
// readiness without touching the environment.
std::atomic<bool> _CONFIGURED{false};

struct BrowserPattern {
    const char* folder_prefix;
    const char* relative_exe;
};

// Windows builds first, then their Linux equivalents.
constexpr BrowserPattern BROWSER_PATTERNS[] = {
    {"chromium-", "chrome-win/chrome.exe"},
    {"chromium-", "chrome-win64/chrome.exe"},
    {"chromium_headless_shell-", "chrome-win/chrome.exe"},
    {"chromium-", "chrome-linux/chrome"},
    {"chromium-", "chrome-linux64/chrome"},
    {"chromium_headless_shell-", "chrome-linux/headless_shell"},
};

// The error_code overload does not throw for a missing or unreadable path; it answers false.
bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// A file gone meanwhile counts as modified at the start of 1970 (the file clock's own zero
// lies in the future, which would make it the newest).
fs::file_time_type modified_or_zero(const fs::path& p) {
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    if (!ec) return t;
    return std::chrono::file_clock::from_sys(std::chrono::sys_seconds{});
}

std::optional<fs::path> app_root_override() {
    const auto root = os::get_env("ZELMORO_APP_ROOT");
    if (!root || root->empty()) return std::nullopt;
    std::error_code ec;
    // A relative value is resolved against the working directory at the time of the call; if that
    // fails, it is used as given.
    const auto absolute = fs::absolute(utf8_path(*root), ec);
    return ec ? utf8_path(*root) : absolute;
}

fs::path executable_folder() {
    const auto exe = os::executable_path();
    // Without a known executable path the working directory stands in, and the result is empty if
    // that cannot be read either.
    if (exe.empty()) {
        std::error_code ec;
        return fs::current_path(ec);
    }
    return exe.parent_path();
}

}  // namespace

fs::path get_app_root() {
    if (const auto root = app_root_override()) return *root;
    return executable_folder();
}

AppLayout get_app_layout() {
    if (const auto root = app_root_override()) return AppLayout{false, *root, *root, *root};
    return app_layout_for(executable_folder());
}

AppLayout app_layout_for(const fs::path& exe_folder) {
    // For /opt/z/bin this is /opt/z/share/zelmoro. `exe_folder` must not end in a separator, since
    // the parent of /opt/z/bin/ is /opt/z/bin itself.
    const auto share = exe_folder.parent_path() / "share" / "zelmoro";
    const bool marked = is_file(share / INSTALLED_MARKER);
    // The marker wins over write access: a marked copy counts as installed even where its folder
    // is writable.
    if (!marked && os::folder_writable(exe_folder)) {
        return AppLayout{false, exe_folder, exe_folder, exe_folder};
    }
    return AppLayout{true, marked ? share : exe_folder, user_config_home() / "zelmoro",
                     user_data_home() / "zelmoro"};
}

fs::path user_config_home() { return os::user_config_home(); }

fs::path user_data_home() { return os::user_data_home(); }

fs::path get_config_dir() {
    const auto layout = get_app_layout();
    if (layout.installed) {
        std::error_code ec;
        fs::create_directories(layout.config_dir, ec);
    }
    return layout.config_dir;
}

fs::path _bundled_resource_dir(const std::string& name) {
    const auto root = get_app_layout().resource_root;
    // A folder under _internal is preferred. The fallback beside it is returned without a check,
    // so callers may get a path that does not exist.
    const auto internal = root / "_internal" / name;
    return is_dir(internal) ? internal : root / name;
}

fs::path get_assets_dir() { return _bundled_resource_dir("assets"); }

fs::path get_config_example_path() {
    const auto root = get_app_layout().resource_root;
    const auto internal = root / "_internal" / "config.example.json";
    return is_file(internal) ? internal : root / "config.example.json";
}

fs::path get_data_dir() {
    auto data = get_app_layout().data_root / "data";
    std::error_code ec;
    fs::create_directories(data, ec);
    return data;
}

Result<fs::path> prepare_data_dir() {
    auto data = get_app_layout().data_root / "data";
    std::error_code ec;
    fs::create_directories(data, ec);
    // The is_dir test catches a path that is taken by something else without an error being set;
    // the reason then falls back to the text about an existing file of that name.
    if (!ec && is_dir(data)) return Result<fs::path>::success(std::move(data));
    const std::string reason = ec ? ec.message() : "同名文件已存在";
    return Result<fs::path>::failure("无法创建数据文件夹 " + utf8_text(data) + "（" + reason +
                                     "），投注记录无法保存。请把程序放在可写的文件夹中再启动。");
}

fs::path get_browsers_dir() { return get_app_layout().data_root / _BROWSERS_DIR_NAME; }

fs::path get_installer_script_path() {
    return get_app_layout().resource_root / "scripts" / "setup_bundled_browser.bat";
}

std::optional<fs::path> find_bundled_chromium_exe() {
    const auto browsers = get_browsers_dir();
    if (!is_dir(browsers)) return std::nullopt;

    std::error_code ec;
    std::vector<fs::path> builds;
    // If the folder cannot be opened the iterator starts at its end, so `builds` stays empty and
    // the result is absent.
    for (const auto& entry : fs::directory_iterator(browsers, ec)) builds.push_back(entry.path());

    std::vector<fs::path> matches;
    for (const auto& pattern : BROWSER_PATTERNS) {
        for (const auto& build : builds) {
            const std::string name = utf8_text(build.filename());
            const std::string prefix = pattern.folder_prefix;
            // "chromium-1100" passes for "chromium-", but "chromium_headless_shell-1100" does not,
            // as the ninth character differs. The headless builds therefore need their own
            // patterns.
            if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const auto exe = build / pattern.relative_exe;
            std::error_code exists_ec;
            if (fs::exists(exe, exists_ec)) matches.push_back(exe);
        }
    }
    // The modification time decides first; the order of the patterns matters only between equal
    // times.
    return newest_file(std::move(matches));
}

std::optional<fs::path> newest_file(std::vector<fs::path> candidates) {
    if (candidates.empty()) return std::nullopt;
    std::vector<std::pair<fs::file_time_type, fs::path>> dated;
    // std::move is only a cast here: the path is moved inside emplace_back, after modified_or_zero
    // has read it. Taking each time once before the sort also keeps the comparisons consistent if
    // a file changes meanwhile.
    for (auto& file : candidates) dated.emplace_back(modified_or_zero(file), std::move(file));
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    return dated.front().second;
}

bool bundled_chromium_ready() {
    // The search accepts anything that exists at the expected path; readiness also asks for a
    // regular file, so a folder of that name does not count.
    const auto exe = find_bundled_chromium_exe();
    return exe && is_file(*exe);
}

bool configure_browser_location() {
    // The exchange sets the flag and returns its old value in one step, so of several threads
    // calling at once just one goes on to the environment.
    if (_CONFIGURED.exchange(true)) return bundled_chromium_ready();
    const auto browsers = get_browsers_dir();
    if (bundled_chromium_ready()) {
        os::set_env(BROWSERS_PATH_VARIABLE, utf8_text(fs::absolute(browsers)), true);
        return true;
    }
    // A browsers folder without a ready build is still handed to set_env, but the answer stays
    // false because there is nothing to launch from it yet.
    if (is_dir(browsers))
        os::set_env(BROWSERS_PATH_VARIABLE, utf8_text(fs::absolute(browsers)), false);
    return false;
}

std::string bundled_browser_hint() {
    const auto script = get_installer_script_path();
    if (is_file(script)) return "请运行：" + utf8_text(script);
    // The installed browsers are tried right after a shipped build, so installing the
    // system's package is what makes a browser appear, from any folder.
    return std::string("请在软件目录执行：") + SYSTEM_BROWSER_INSTALL_COMMAND;
}

}  // namespace zelmoro::core
