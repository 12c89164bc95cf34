#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue.hpp"
#include "core/json_value.hpp"
#include "core/outcome.hpp"
#include "net/http_client.hpp"
#include "platform/platform_surface.hpp"
#include "platform/result_triple.hpp"

namespace zelmoro::platform::browser {

class DevToolsPipe;
class JobWorker;
enum class Lane;

// One cookie of the browser's profile.
struct BrowserCookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    // Seconds since the epoch; -1 for a session cookie.
    double expires = -1;
    bool secure = false;
    bool http_only = false;
};

// The automated Chromium window the user signs in to the betting platform in, and the
// in-page requests made afterwards with the page's own cookies. Every browser job runs on
// one worker thread ("vexo-browser"), one at a time in queue order; each public operation
// waits for its job up to the job's limit. A failure of the browser itself (launch, a job
// past its limit, no page) is the failure text of the Result.
class BrowserSession {
public:
    // Starts the worker (not the browser: the first open_login launches it). Fails with
    // "内置浏览器启动超时，请确认已安装 … 浏览器" when the worker does not come up.
    static core::Result<std::shared_ptr<BrowserSession>> create(std::string base_url,
                                                                double timeout = 15.0);
    ~BrowserSession();
    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

    // Launches the browser when needed; answers "已检测到浏览器登录" for a profile still
    // signed in, else shows the sign-in page. Limit 60 s.
    core::Result<SessionAnswer> open_login(const std::string& lottery = core::PLATFORM_LOTTERY_ID);
    // (true, user name) once the user has signed in; (false, reason) when `timeout`
    // (300 s when absent, at least 10 s) passes. Limit: the timeout + 30 s.
    core::Result<SessionAnswer> wait_for_login(
        std::optional<double> timeout = std::nullopt,
        const std::string& lottery = core::PLATFORM_LOTTERY_ID);
    // Limit 30 s.
    core::Result<SessionAnswer> confirm_login(
        const std::string& lottery = core::PLATFORM_LOTTERY_ID);
    // Limit 30 s.
    core::Result<SessionAnswer> ensure_player_page(
        const std::string& lottery = core::PLATFORM_LOTTERY_ID);
    // One same-origin request from inside the platform page, with the page's cookies.
    // `referer` empty means the player page. Limit: timeout + 5 s.
    core::Result<ResultTriple> fetch(const std::string& method, const std::string& path,
                                     const net::FormFields& params = {},
                                     const std::optional<core::Json>& body = std::nullopt,
                                     const std::string& referer = {});
    // As fetch, for a request that must not be repeated (a bet): the page is made ready in a
    // step that may be tried again, the request itself is evaluated once and never again. A
    // job not yet started when its caller gives up never runs. Limit: timeout + 5 s.
    SentRequest send_once(const std::string& method, const std::string& path,
                          const core::Json& body, const std::string& referer = {});
    // Limit: timeout + 10 s.
    core::Result<SessionAnswer> keepalive(const std::string& lottery = core::PLATFORM_LOTTERY_ID);
    // Minimizes the window, else moves it off the screen. Limit 30 s.
    core::Result<SessionAnswer> hide_window();
    // Every cookie of the profile; empty without a browser. Limit 15 s.
    core::Result<std::vector<BrowserCookie>> export_cookies();
    // Closes the browser at once, from the calling thread: the job that may be running then
    // fails on the closed browser instead of holding the close up. The worker stays, so a
    // later open_login launches again.
    core::Outcome close();

    // Launched and not closed by close() since (a window the user closed still counts).
    bool is_started() const;
    // Launched and still running: false once the user closed the browser window.
    bool is_alive() const;
    bool is_logged_in() const;
    std::string username() const;
    std::string base_url() const;
    double timeout() const;
    // Stored without its trailing "/".
    void update_base_url(const std::string& base_url);

    // For the steps of one bet, while the answer lives: the calling thread's jobs go before
    // every other, upkeep (keep-alive, balance, odds, the page) waits, and an upkeep job that
    // is running gives way at once, its in-page request left to end unread. The bet's own
    // send is never given up.
    [[nodiscard]] std::shared_ptr<void> put_bets_first();

    // The live protocol connection, for an observer that acts as the user at the window
    // (tests type and drag over it); null while no browser runs.
    std::shared_ptr<DevToolsPipe> devtools_connection() const;

private:
    class Driver;
    struct BetThreads;
    BrowserSession(std::shared_ptr<Driver> driver, std::shared_ptr<JobWorker> worker);
    // A job of `lane`, or of the first lane when the calling thread is placing a bet.
    template <class T, class Job>
    core::Result<T> _call(double limit_seconds, Lane lane, Job job, bool* started = nullptr);

    std::shared_ptr<Driver> driver_;
    std::shared_ptr<JobWorker> worker_;
    std::shared_ptr<BetThreads> bet_threads_;
};

}  // namespace zelmoro::platform::browser
