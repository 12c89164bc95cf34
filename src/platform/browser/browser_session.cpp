#include "platform/browser/browser_session.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <variant>

#include "core/app_paths.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "platform/browser/browser_launch.hpp"
#include "platform/browser/devtools_page.hpp"
#include "platform/browser/devtools_pipe.hpp"
#include "platform/browser/in_page_script.hpp"
#include "platform/browser/job_worker.hpp"
#include "platform/browser/session_rules.hpp"

namespace zelmoro::platform::browser {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* WORKER_NAME = "vexo-browser";
constexpr const char* JOB_LATE = "内置浏览器操作超时";
constexpr const char* WORKER_STOPPED = "内置浏览器线程已停止";
constexpr const char* NOT_STARTED = "内置浏览器未启动";
// The user closed the browser window (or the browser died) after it was launched.
constexpr const char* BROWSER_CLOSED = "浏览器已关闭或已退出";
constexpr const char* NO_PAGE = "内置浏览器尚未打开，请先打开登录窗口";
constexpr const char* NOT_LOGGED_IN = "not_logged_in";
constexpr const char* PAGE_MOVING = "页面跳转中…";
constexpr const char* PLAYER_OK = "player OK";
constexpr const char* REDIRECT_HELP =
    "页面重定向过多。请确认：① VPN 已开启「系统代理」 ② 软件代理框可留空（浏览器走系统代理，"
    "不走 127.0.0.1 端口）";

// Raised inside a job; the worker turns it into the job's failure text.
struct JobFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Ends early when `give_way` asks.
void pause_for(double seconds, const std::stop_token& give_way = {}) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    (void)woken.wait_for(lock, give_way, std::chrono::duration<double>(seconds),
                         [] { return false; });
}

bool has_draw_number(const core::Json& node) {
    if (!node.is_object()) return false;
    for (const char* key : {"drawNumber", "draw_number"}) {
        const auto it = node.find(key);
        if (it != node.end() && !it->is_null() && !core::json_as_text(*it).empty()) return true;
    }
    return false;
}

std::string now_millis_text() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string now_seconds_text() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return core::format_real_shortest(std::chrono::duration<double>(now).count());
}

}  // namespace

// Everything the worker thread owns. Jobs hold it by shared_ptr, so a job that finishes
// after its session is gone still has it.
class BrowserSession::Driver {
public:
    Driver(std::string base_url, double timeout)
        : base_url_(std::move(base_url)), timeout_(timeout) {}

    // --- read and written from any thread ---
    std::atomic<bool> started{false};
    std::atomic<bool> logged_in{false};

    std::string username() const {
        std::lock_guard lock(mutex_);
        return username_;
    }
    void set_username(std::string name) {
        std::lock_guard lock(mutex_);
        username_ = std::move(name);
    }
    std::string base_url() const {
        std::lock_guard lock(mutex_);
        return base_url_;
    }
    void set_base_url(std::string url) {
        while (!url.empty() && url.back() == '/') url.pop_back();
        std::lock_guard lock(mutex_);
        base_url_ = std::move(url);
    }
    double timeout() const { return timeout_; }
    std::shared_ptr<DevToolsPipe> pipe() const {
        std::lock_guard lock(mutex_);
        return pipe_;
    }
    // Launched, not closed since, and still there: the user may close the window himself.
    bool alive() const {
        const auto current = pipe();
        return started && current && current->is_open();
    }
    // Closes the browser from any thread, without waiting for the job that may be running (a
    // sign-in wait lasts minutes): that job then fails on the closed pipe. The page stays with
    // the worker until the next launch.
    void shut();

    // --- worker thread only ---
    // Each job starts with the token that asks it to give way to a bet.
    void begin_job(std::stop_token give_way) { give_way_ = std::move(give_way); }
    SessionAnswer open_login(const std::string& lottery);
    SessionAnswer wait_for_login(double timeout, const std::string& lottery);
    SessionAnswer confirm_login(const std::string& lottery);
    SessionAnswer ensure_player_page(const std::string& lottery);
    ResultTriple fetch(const std::string& method, const std::string& path,
                       const net::FormFields& params, const std::optional<core::Json>& body,
                       const std::string& referer);
    SentRequest send_once(const std::string& method, const std::string& path,
                          const core::Json& body, const std::string& referer);
    SessionAnswer keepalive(const std::string& lottery);
    SessionAnswer hide_window();
    SessionAnswer show_window();
    std::vector<BrowserCookie> export_cookies();
    void close();

private:
    void start();
    DevToolsPage& need_page();
    // Ends the job when a bet asked it to give way.
    void check_way() const {
        if (give_way_.stop_requested()) throw JobFailure(GAVE_WAY);
    }
    void keep_name(const std::string& name);
    std::string signed_in_name(const std::string& probe_name) const;
    SessionAnswer finish_sign_in(const std::string& lottery, const std::string& probe_name,
                                 double settle_before, double settle_after);

    std::pair<bool, std::string> _probe_login_state_impl(const std::string& lottery);
    std::pair<bool, std::string> _goto_commit_safe(const std::string& url);
    core::Outcome _goto_safe(const std::vector<std::string>& paths);
    void _wait_page_stable_impl(double limit = 12.0);
    void wait_content_loaded(double limit);
    core::Json _safe_evaluate(const std::string& expression, double limit);
    // The page on the platform's origin, or at least sent there.
    void stay_on_platform();
    core::Json fetch_argument(const std::string& method, const std::string& path,
                              const net::FormFields& params, const std::optional<core::Json>& body,
                              const std::string& referer) const;
    double fetch_limit() const { return std::max(3.0, timeout_); }
    void clear_cookies();
    bool window_state_is(int window_id, const std::string& state);
    // The id of the page's window; absent when the browser names none.
    core::Result<std::optional<int>> target_window();

    mutable std::mutex mutex_;
    std::string base_url_;
    std::string username_;
    std::shared_ptr<DevToolsPipe> pipe_;
    const double timeout_;
    std::unique_ptr<DevToolsPage> page_;
    std::stop_token give_way_;
};

// ---------------------------------------------------------------------------------------
// Launching and closing

void BrowserSession::Driver::start() {
    close();
    core::configure_browser_location();
    const auto profile = browser_profile_dir(base_url());
    std::error_code ec;
    std::filesystem::create_directories(profile, ec);
    LaunchSettings settings;
    settings.profile_dir = profile;
    try {
        settings.log_file = core::get_data_dir() / "browser.log";
    } catch (const std::exception&) {
        // Without a data folder the browser's chatter goes nowhere.
    }
    auto launched = launch_browser(browser_candidates(), settings);
    if (!launched) throw JobFailure(launched.error());
    auto page = DevToolsPage::attach_first(launched.value(), 30.0);
    if (!page) {
        launched.value()->close(2.0);
        throw JobFailure(page.error());
    }
    {
        std::lock_guard lock(mutex_);
        pipe_ = launched.value();
    }
    page_ = std::move(page.value());
    started = true;
    logged_in = false;
    set_username("");
}

void BrowserSession::Driver::shut() {
    started = false;
    logged_in = false;
    set_username("");
    std::shared_ptr<DevToolsPipe> pipe;
    {
        std::lock_guard lock(mutex_);
        pipe = std::move(pipe_);
    }
    if (pipe) pipe->close(5.0);
}

void BrowserSession::Driver::close() {
    shut();
    page_.reset();
}

DevToolsPage& BrowserSession::Driver::need_page() {
    if (!started || !page_) throw JobFailure(NO_PAGE);
    if (!page_->pipe().is_open()) throw JobFailure(BROWSER_CLOSED);
    return *page_;
}

// ---------------------------------------------------------------------------------------
// Navigation

std::pair<bool, std::string> BrowserSession::Driver::_goto_commit_safe(const std::string& url) {
    auto& page = need_page();
    auto went = page.navigate(url, std::max(20.0, timeout_), give_way_);
    if (went) return {true, ""};
    if (give_way_.stop_requested()) {
        // A navigation left running would pull the page away under the bet.
        (void)page.call("Page.stopLoading", core::Json::object(), 2.0);
        check_way();
    }
    const std::string error = went.error();
    if (is_redirect_error(error)) return {false, error};
    if (is_navigation_error(error)) {
        _wait_page_stable_impl(10.0);
        const std::string now_at = page.url();
        if (_is_player_area_url(now_at) || now_at.find("/home") != std::string::npos) {
            return {true, "interrupted"};
        }
    }
    return {false, error};
}

core::Outcome BrowserSession::Driver::_goto_safe(const std::vector<std::string>& paths) {
    std::string last_failure;
    bool redirect_loop = false;
    for (int pass = 0; pass < 2; ++pass) {
        // Only a real redirect loop is cured by forgetting the cookies; a refused or timed-out
        // navigation (the network is down) must not sign the user out.
        if (pass == 1 && redirect_loop) clear_cookies();
        for (const auto& path : paths) {
            const std::string url = _build_url(base_url(), path, {});
            const auto [ok, message] = _goto_commit_safe(url);
            if (ok) return core::Outcome::success();
            last_failure = url + " → " + message;
            if (is_redirect_error(message)) {
                redirect_loop = true;
                break;
            }
        }
    }
    return core::Outcome::failure(std::string(REDIRECT_HELP) + "\n" +
                                  (last_failure.empty() ? "导航失败" : last_failure));
}

void BrowserSession::Driver::wait_content_loaded(double limit) {
    if (!page_) return;
    const int ms = static_cast<int>(limit * 1000);
    (void)page_->evaluate(content_loaded_promise(ms), limit + 1.0, give_way_);
}

void BrowserSession::Driver::_wait_page_stable_impl(double limit) {
    if (!page_) return;
    const auto deadline =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                 std::chrono::duration<double>(std::max(2.0, limit)));
    std::string previous;
    int stable = 0;
    while (SteadyClock::now() < deadline) {
        // A browser that went away cannot settle; a bet does not wait for it to.
        if (!page_->pipe().is_open() || give_way_.stop_requested()) return;
        const std::string current = page_->url();
        if (!current.empty() && current == previous) {
            if (++stable >= 2) {
                wait_content_loaded(2.0);
                return;
            }
        } else {
            stable = 0;
        }
        previous = current;
        wait_content_loaded(1.5);
        pause_for(0.35);
    }
}

void BrowserSession::Driver::clear_cookies() {
    if (auto pipe = this->pipe())
        (void)pipe->call("Storage.clearCookies", core::Json::object(), 10.0);
}

// ---------------------------------------------------------------------------------------
// Scripts and in-page requests

core::Json BrowserSession::Driver::_safe_evaluate(const std::string& expression, double limit) {
    auto& page = need_page();
    constexpr int TRIES = 8;
    for (int k = 0;; ++k) {
        check_way();
        auto value = page.evaluate(expression, limit + 2.0, give_way_);
        if (value) return std::move(value.value());
        check_way();
        if (!is_navigation_error(value.error()) || k + 1 >= TRIES) throw JobFailure(value.error());
        pause_for(0.35 + 0.25 * k, give_way_);
    }
}

namespace {

// The in-page fetch script's answer as a result triple.
ResultTriple triple_of(const core::Json& answer) {
    if (!answer.is_object()) return {0, std::nullopt, "fetch 无响应"};
    ResultTriple result;
    result.status = static_cast<int>(core::json_whole_member(answer, "status").value_or(0));
    if (const auto text = answer.find("text"); text != answer.end() && text->is_string()) {
        result.text = text->get<std::string>();
    }
    if (const auto json = answer.find("json"); json != answer.end() && json->is_object()) {
        result.payload = *json;
    } else if (auto parsed = core::parse_json(result.text); parsed && parsed->is_object()) {
        result.payload = std::move(*parsed);
    }
    return result;
}

}  // namespace

void BrowserSession::Driver::stay_on_platform() {
    if (host_and_port(page_->url()) != host_and_port(base_url())) {
        (void)_goto_safe({"/player/index"});
    }
}

core::Json BrowserSession::Driver::fetch_argument(const std::string& method,
                                                  const std::string& path,
                                                  const net::FormFields& params,
                                                  const std::optional<core::Json>& body,
                                                  const std::string& referer) const {
    const std::string base = base_url();
    return {
        {"method", core::to_upper_ascii(method)},
        {"url", _build_url(base, path, params)},
        {"body", body ? *body : core::Json()},
        {"referer", referer.empty() ? base + "/player/index" : referer},
        {"limit_ms", static_cast<long long>(fetch_limit() * 1000)},
    };
}

ResultTriple BrowserSession::Driver::fetch(const std::string& method, const std::string& path,
                                           const net::FormFields& params,
                                           const std::optional<core::Json>& body,
                                           const std::string& referer) {
    if (!started || !page_) return {0, std::nullopt, NOT_STARTED};
    if (!page_->pipe().is_open()) return {0, std::nullopt, BROWSER_CLOSED};
    stay_on_platform();
    // The wait for the document's content rides in the same evaluation, so a request costs
    // one round trip.
    const std::string expression = in_page_call_expression(
        IN_PAGE_FETCH_SCRIPT, fetch_argument(method, path, params, body, referer));
    try {
        return triple_of(_safe_evaluate(expression, fetch_limit()));
    } catch (const JobFailure& e) {
        if (is_navigation_error(e.what())) return {0, std::nullopt, e.what()};
        throw;
    }
}

SentRequest BrowserSession::Driver::send_once(const std::string& method, const std::string& path,
                                              const core::Json& body, const std::string& referer) {
    if (!started || !page_) return {{0, std::nullopt, NOT_STARTED}, false};
    try {
        stay_on_platform();
        (void)_safe_evaluate(content_loaded_promise(2000), 4.0);
    } catch (const std::exception& e) {
        return {{0, std::nullopt, e.what()}, false};
    }
    // From here on the request may be on its way: whatever goes wrong, it is never sent again.
    const std::string expression = in_page_call_expression(
        IN_PAGE_FETCH_SCRIPT, fetch_argument(method, path, {}, body, referer), false);
    auto answer = page_->evaluate(expression, fetch_limit() + 2.0);
    if (!answer) return {{0, std::nullopt, answer.error()}, true};
    return {triple_of(answer.value()), true};
}

// ---------------------------------------------------------------------------------------
// Sign-in state

std::pair<bool, std::string> BrowserSession::Driver::_probe_login_state_impl(
    const std::string& lottery) {
    const std::string was_at = need_page().url();
    const std::string base = base_url();
    const std::string stored = username();
    const auto named = [&](const std::optional<core::Json>& payload, const char* placeholder) {
        if (auto name = _extract_username(*payload)) return *name;
        return stored.empty() ? std::string(placeholder) : stored;
    };
    try {
        const auto period = fetch("GET", "/member/period", {{"lottery", lottery}}, std::nullopt,
                                  base + "/player/index?lottery=" + lottery);
        if (period.status == 200 && period.payload &&
            (has_draw_number(*period.payload) ||
             has_draw_number(period.payload->value("result", core::Json())))) {
            return {true, named(period.payload, "period")};
        }
        const auto info = fetch("GET", "/web/rest/member/userInfo",
                                {{"r", now_millis_text()}, {"isDesktop", "true"}}, std::nullopt,
                                base + "/player/index");
        if (info.status == 200 && info.payload) {
            if (auto name = _extract_username(*info.payload)) return {true, *name};
            if (_payload_ok(*info.payload)) return {true, stored.empty() ? "userInfo" : stored};
        }
        const auto check =
            fetch("POST", "/member/checklogin", {{"client", "?" + now_seconds_text()}},
                  std::nullopt, base + "/home/");
        if (check.status == 200 && check.payload && _payload_ok(*check.payload)) {
            return {true, named(check.payload, "checklogin")};
        }
    } catch (const std::exception& e) {
        return {false, is_navigation_error(e.what()) ? PAGE_MOVING : NOT_LOGGED_IN};
    }
    if (_is_player_area_url(was_at)) return {false, "已在购彩页，正在确认会话…"};
    return {false, NOT_LOGGED_IN};
}

void BrowserSession::Driver::keep_name(const std::string& name) {
    if (!name.empty() && !is_placeholder_name(name)) set_username(name);
}

std::string BrowserSession::Driver::signed_in_name(const std::string& probe_name) const {
    if (auto stored = username(); !stored.empty()) return stored;
    return probe_name.empty() ? "登录成功" : probe_name;
}

// The probe said signed in: settle into the player page and answer the name.
SessionAnswer BrowserSession::Driver::finish_sign_in(const std::string& lottery,
                                                     const std::string& probe_name,
                                                     double settle_before, double settle_after) {
    logged_in = true;
    keep_name(probe_name);
    _wait_page_stable_impl(settle_before);
    try {
        (void)ensure_player_page(lottery);
    } catch (const std::exception&) {
        if (!_probe_login_state_impl(lottery).first) throw;
    }
    _wait_page_stable_impl(settle_after);
    return {true, signed_in_name(probe_name)};
}

SessionAnswer BrowserSession::Driver::ensure_player_page(const std::string& lottery) {
    auto& page = need_page();
    const auto settled = [&](const char* message) {
        _wait_page_stable_impl(6.0);
        return SessionAnswer{true, message};
    };
    if (_is_player_area_url(page.url())) return settled(PLAYER_OK);

    const std::string base = base_url();
    std::string last_failure;
    for (const std::string& url : {base + "/player/index?lottery=" + lottery,
                                   base + "/player/lottery", base + "/player/index"}) {
        const auto [ok, message] = _goto_commit_safe(url);
        if (_is_player_area_url(page.url())) return settled(PLAYER_OK);
        if (ok) continue;
        last_failure = message;
        if (is_redirect_error(message)) {
            clear_cookies();
            break;
        }
    }
    if (_is_player_area_url(page.url())) return settled(PLAYER_OK);
    if (_probe_login_state_impl(lottery).first) return settled("player OK (session)");
    check_way();
    if (!last_failure.empty()) throw JobFailure(last_failure);
    return {true, PLAYER_OK};
}

SessionAnswer BrowserSession::Driver::open_login(const std::string& lottery) {
    // A browser the user closed is launched again.
    if (!alive()) start();
    const auto [signed_in, name] = _probe_login_state_impl(lottery);
    if (signed_in) {
        logged_in = true;
        keep_name(name);
        try {
            (void)ensure_player_page(lottery);
        } catch (const std::exception&) {
            // Signed in all the same; the page can be fixed later.
        }
        return {true, "已检测到浏览器登录"};
    }
    if (auto went = _goto_safe({"/", "/home/"}); !went) return {false, went.error()};
    logged_in = false;
    set_username("");
    // The window was pushed out of sight after the last sign-in; the user must see it now.
    // The page is open all the same when it cannot be brought up, so that is no failure.
    (void)show_window();
    return {true, "请在弹出的浏览器窗口中登录（验证码、密码）"};
}

SessionAnswer BrowserSession::Driver::wait_for_login(double timeout, const std::string& lottery) {
    if (logged_in) {
        if (auto name = username(); !name.empty()) return {true, name};
    }
    auto& page = need_page();
    const auto deadline =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                 std::chrono::duration<double>(std::max(10.0, timeout)));
    std::string last_reason = "等待浏览器登录";
    while (SteadyClock::now() < deadline) {
        if (!alive()) return {false, BROWSER_CLOSED};
        try {
            const auto [signed_in, name] = _probe_login_state_impl(lottery);
            if (signed_in) return finish_sign_in(lottery, name, 15.0, 8.0);
            if (name != NOT_LOGGED_IN) last_reason = name;
            const std::string at = page.url();
            if (at.find("/player/") == std::string::npos && at.find("/home") == std::string::npos &&
                host_and_port(at) != host_and_port(base_url())) {
                if (auto went = _goto_safe({"/", "/home/"}); !went) last_reason = went.error();
            }
            pause_for(1.0);
        } catch (const std::exception& e) {
            last_reason = is_navigation_error(e.what()) ? PAGE_MOVING : e.what();
            pause_for(0.6);
        }
    }
    return {false, last_reason.empty() ? "等待浏览器登录超时" : last_reason};
}

SessionAnswer BrowserSession::Driver::confirm_login(const std::string& lottery) {
    (void)need_page();
    const auto [signed_in, name] = _probe_login_state_impl(lottery);
    if (!signed_in) {
        return {false, name == NOT_LOGGED_IN ? "尚未检测到登录，请先在浏览器完成登录" : name};
    }
    return finish_sign_in(lottery, name, 10.0, 6.0);
}

SessionAnswer BrowserSession::Driver::keepalive(const std::string& lottery) {
    (void)ensure_player_page(lottery);
    const std::string referer = base_url() + "/player/index?lottery=" + lottery;
    const auto period =
        fetch("GET", "/member/period", {{"lottery", lottery}}, std::nullopt, referer);
    if (period.status == 200 && period.payload) return {true, "period OK"};
    const auto info =
        fetch("GET", "/web/rest/member/userInfo", {{"r", now_millis_text()}, {"isDesktop", "true"}},
              std::nullopt, referer);
    if (info.status == 200 && info.payload &&
        core::json_truthy(info.payload->value("success", core::Json()))) {
        return {true, "userInfo OK"};
    }
    return {false, "keepalive failed HTTP " + std::to_string(period.status) + "/" +
                       std::to_string(info.status) + ": " + core::utf8_prefix(period.text, 80)};
}

// ---------------------------------------------------------------------------------------
// Window and cookies

bool BrowserSession::Driver::window_state_is(int window_id, const std::string& state) {
    // The window manager applies a state change a moment after the browser asked for it.
    for (int tries = 0; tries < 10; ++tries) {
        auto bounds = page_->pipe().call("Browser.getWindowBounds", {{"windowId", window_id}}, 5.0);
        if (bounds && core::json_text_member(bounds.value().value("bounds", core::Json::object()),
                                             "windowState") == state) {
            return true;
        }
        pause_for(0.1);
    }
    return false;
}

core::Result<std::optional<int>> BrowserSession::Driver::target_window() {
    using Answer = core::Result<std::optional<int>>;
    auto window =
        page_->pipe().call("Browser.getWindowForTarget", {{"targetId", page_->target_id()}}, 10.0);
    if (!window) return Answer::failure(window.error());
    const auto id = window.value().find("windowId");
    if (id == window.value().end() || !id->is_number_integer()) {
        return Answer::success(std::nullopt);
    }
    return Answer::success(id->get<int>());
}

SessionAnswer BrowserSession::Driver::hide_window() {
    if (!started || !page_) return {true, "无需关闭"};
    auto& pipe = page_->pipe();
    const auto found = target_window();
    if (!found) return {false, "无法隐藏窗口：" + found.error()};
    if (!found.value()) return {true, "浏览器保持运行"};
    const int window_id = *found.value();
    auto minimized =
        pipe.call("Browser.setWindowBounds",
                  {{"windowId", window_id}, {"bounds", {{"windowState", "minimized"}}}}, 10.0);
    // Without a window manager the browser accepts the request and nothing happens.
    if (minimized && window_state_is(window_id, "minimized")) return {true, "浏览器窗口已最小化"};
    auto moved = pipe.call("Browser.setWindowBounds",
                           {{"windowId", window_id},
                            {"bounds",
                             {{"left", -32000},
                              {"top", -32000},
                              {"width", 900},
                              {"height", 720},
                              {"windowState", "normal"}}}},
                           10.0);
    if (!moved) return {false, "无法隐藏窗口：" + moved.error()};
    return {true, "浏览器窗口已隐藏"};
}

SessionAnswer BrowserSession::Driver::show_window() {
    if (!alive() || !page_) return {false, BROWSER_CLOSED};
    const auto found = target_window();
    if (!found) return {false, "无法显示窗口：" + found.error()};
    if (!found.value()) return {true, "浏览器保持运行"};
    const int window_id = *found.value();
    auto& pipe = page_->pipe();
    // A window moved off the screen comes back where the user can reach it; a minimized one
    // is restored first, since a size and a state never go in one call.
    (void)pipe.call("Browser.setWindowBounds",
                    {{"windowId", window_id}, {"bounds", {{"windowState", "normal"}}}}, 10.0);
    auto bounds = pipe.call("Browser.getWindowBounds", {{"windowId", window_id}}, 10.0);
    if (bounds) {
        const auto& b = bounds.value().value("bounds", core::Json::object());
        if (core::json_real_member(b, "left").value_or(0) < 0 ||
            core::json_real_member(b, "top").value_or(0) < 0) {
            (void)pipe.call(
                "Browser.setWindowBounds",
                {{"windowId", window_id},
                 {"bounds", {{"left", 40}, {"top", 40}, {"width", 980}, {"height", 720}}}},
                10.0);
        }
    }
    auto front = page_->call("Page.bringToFront", core::Json::object(), 10.0);
    if (!front) return {false, "无法显示窗口：" + front.error()};
    return {true, "浏览器窗口已显示"};
}

std::vector<BrowserCookie> BrowserSession::Driver::export_cookies() {
    std::vector<BrowserCookie> cookies;
    const auto pipe = this->pipe();
    if (!pipe) return cookies;
    auto answer = pipe->call("Storage.getCookies", core::Json::object(), 10.0, {}, give_way_);
    if (!answer) return cookies;
    for (const auto& item : answer.value().value("cookies", core::Json::array())) {
        BrowserCookie cookie;
        cookie.name = core::json_text_member(item, "name").value_or("");
        cookie.value = core::json_text_member(item, "value").value_or("");
        cookie.domain = core::json_text_member(item, "domain").value_or("");
        cookie.path = core::json_text_member(item, "path").value_or("/");
        const bool session = item.value("session", false);
        cookie.expires = session ? -1.0 : core::json_real_member(item, "expires").value_or(-1.0);
        cookie.secure = item.value("secure", false);
        cookie.http_only = item.value("httpOnly", false);
        cookies.push_back(std::move(cookie));
    }
    return cookies;
}

// ---------------------------------------------------------------------------------------
// The public face: each operation is a job with its limit

core::Result<std::shared_ptr<BrowserSession>> BrowserSession::create(std::string base_url,
                                                                     double timeout) {
    using Answer = core::Result<std::shared_ptr<BrowserSession>>;
    auto worker = JobWorker::start(WORKER_NAME, 60.0);
    if (!worker) {
        return Answer::failure(std::string("内置浏览器启动超时，请确认已安装 ") +
                               AUTOMATION_FACILITY_NAME + " 浏览器");
    }
    auto driver = std::make_shared<Driver>("", timeout > 0 ? timeout : 15.0);
    driver->set_base_url(std::move(base_url));
    return Answer::success(
        std::shared_ptr<BrowserSession>(new BrowserSession(std::move(driver), std::move(worker))));
}

BrowserSession::BrowserSession(std::shared_ptr<Driver> driver, std::shared_ptr<JobWorker> worker)
    : driver_(std::move(driver)),
      worker_(std::move(worker)),
      bet_threads_(std::make_shared<BetThreads>()) {}

// The threads placing a bet now; a thread may be there more than once (a bet resent).
struct BrowserSession::BetThreads {
    std::mutex mutex;
    std::multiset<std::thread::id> ids;

    bool has_this_thread() {
        std::lock_guard lock(mutex);
        return ids.contains(std::this_thread::get_id());
    }
};

template <class T, class Job>
core::Result<T> BrowserSession::_call(double limit_seconds, Lane lane, Job job, bool* started) {
    if (bet_threads_->has_this_thread()) lane = Lane::first;
    return worker_->call<T>(
        limit_seconds, lane,
        [driver = driver_, job = std::move(job)](std::stop_token give_way) {
            driver->begin_job(std::move(give_way));
            return job(*driver);
        },
        JOB_LATE, WORKER_STOPPED, started);
}

std::shared_ptr<void> BrowserSession::put_bets_first() {
    auto hold = worker_->hold_for_bet();
    const auto id = std::this_thread::get_id();
    {
        std::lock_guard lock(bet_threads_->mutex);
        bet_threads_->ids.insert(id);
    }
    return std::shared_ptr<void>(
        nullptr, [threads = bet_threads_, hold = std::move(hold), id](void*) mutable {
            {
                std::lock_guard lock(threads->mutex);
                threads->ids.erase(threads->ids.find(id));
            }
            hold.reset();
        });
}

BrowserSession::~BrowserSession() {
    // Whatever job runs finishes on its own, on a browser already gone.
    driver_->shut();
    worker_->stop();
}

core::Result<SessionAnswer> BrowserSession::open_login(const std::string& lottery) {
    return _call<SessionAnswer>(60.0, Lane::steady,
                                [lottery](Driver& d) { return d.open_login(lottery); });
}

core::Result<SessionAnswer> BrowserSession::wait_for_login(std::optional<double> timeout,
                                                           const std::string& lottery) {
    const double wait = timeout.value_or(300.0);
    return _call<SessionAnswer>(wait + 30.0, Lane::steady, [wait, lottery](Driver& d) {
        return d.wait_for_login(wait, lottery);
    });
}

core::Result<SessionAnswer> BrowserSession::confirm_login(const std::string& lottery) {
    return _call<SessionAnswer>(30.0, Lane::steady,
                                [lottery](Driver& d) { return d.confirm_login(lottery); });
}

core::Result<SessionAnswer> BrowserSession::ensure_player_page(const std::string& lottery) {
    return _call<SessionAnswer>(30.0, Lane::upkeep,
                                [lottery](Driver& d) { return d.ensure_player_page(lottery); });
}

core::Result<ResultTriple> BrowserSession::fetch(const std::string& method, const std::string& path,
                                                 const net::FormFields& params,
                                                 const std::optional<core::Json>& body,
                                                 const std::string& referer) {
    return _call<ResultTriple>(driver_->timeout() + 5.0, Lane::upkeep, [=](Driver& d) {
        return d.fetch(method, path, params, body, referer);
    });
}

SentRequest BrowserSession::send_once(const std::string& method, const std::string& path,
                                      const core::Json& body, const std::string& referer) {
    bool started = false;
    // Never upkeep: a request that may have left is never given up on for another job.
    auto sent = _call<SentRequest>(
        driver_->timeout() + 5.0, Lane::steady,
        [=](Driver& d) { return d.send_once(method, path, body, referer); }, &started);
    if (sent) return std::move(sent.value());
    // Given up on while it ran: the request may be out. Dropped unrun: it never left.
    return {{0, std::nullopt, sent.error()}, started};
}

core::Result<SessionAnswer> BrowserSession::keepalive(const std::string& lottery) {
    return _call<SessionAnswer>(driver_->timeout() + 10.0, Lane::upkeep,
                                [lottery](Driver& d) { return d.keepalive(lottery); });
}

core::Result<SessionAnswer> BrowserSession::hide_window() {
    return _call<SessionAnswer>(30.0, Lane::steady, [](Driver& d) { return d.hide_window(); });
}

core::Result<std::vector<BrowserCookie>> BrowserSession::export_cookies() {
    return _call<std::vector<BrowserCookie>>(15.0, Lane::upkeep,
                                             [](Driver& d) { return d.export_cookies(); });
}

core::Outcome BrowserSession::close() {
    driver_->shut();
    return core::Outcome::success();
}

bool BrowserSession::is_started() const { return driver_->started; }
bool BrowserSession::is_alive() const { return driver_->alive(); }
bool BrowserSession::is_logged_in() const { return driver_->logged_in; }
std::string BrowserSession::username() const { return driver_->username(); }
std::string BrowserSession::base_url() const { return driver_->base_url(); }
double BrowserSession::timeout() const { return driver_->timeout(); }
void BrowserSession::update_base_url(const std::string& base_url) {
    driver_->set_base_url(base_url);
}
std::shared_ptr<DevToolsPipe> BrowserSession::devtools_connection() const {
    return driver_->pipe();
}

}  // namespace zelmoro::platform::browser
