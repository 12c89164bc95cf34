/*
 * Starts a sandbox, points the draw feed and the chat client at it through environment variables,
 * and signs one platform client in as a user would. A sign-in takes two threads: the client's
 * login runs in the background while the calling thread acts at the browser window, polling a
 * callback to learn whether the login has already ended. Faults are queued, cleared and counted
 * over HTTP on the platform's admin paths. Sign-in problems come back as failed results, while
 * admin calls and the wait for a betting window throw.
 */
#include "support/sandbox_platform_world.hpp"

#include <httplib.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/clock.hpp"
#include "core/json_value.hpp"
#include "feeds/draw_feed.hpp"
#include "platform/browser/browser_session.hpp"
#include "support/person_at_browser.hpp"

namespace zelmoro::testing {

namespace {

constexpr const char* LOT_CODE = "10037";  // the draw feed's code of PK10JSC
constexpr const char* PERSON_PASSWORD = "demo1234";

// Throws both when no reply arrives and on a status other than 200, so a test cannot go on
// believing that its fault was queued or cleared.
void _post_admin(const std::string& origin, const std::string& path, const std::string& body) {
    httplib::Client admin(origin);
    const auto reply = admin.Post(path.c_str(), body, "application/json");
    if (!reply || reply->status != 200) {
        throw std::runtime_error("the platform refused " + path + ": " + body);
    }
}

// The platform stops taking bets this long before the draw (as the sandbox closes them).
std::chrono::milliseconds _close_before_draw(int period_seconds) {
    // A tenth of the period, held between 1 and 10 seconds, but at most a quarter of the period.
    // 60 s gives 6000 ms, 120 s is cut from 12000 to 10000 ms, and 2 s is raised to 1000 ms, then
    // cut to 500 ms.
    const long long ms = std::clamp<long long>(period_seconds * 100LL, 1000, 10000);
    return std::chrono::milliseconds(std::min<long long>(ms, period_seconds * 250LL));
}

}  // namespace

// Members are built in the order the class declares them, which this list depends on: the sandbox
// must be up before its origins can be read for the two variables and the client. Moving
// `sandbox_` below them in the class would read origins from an object not yet built.
SandboxPlatformWorld::SandboxPlatformWorld(int period_seconds, std::uint64_t seed)
    : sandbox_(SandboxProcess::Options{.period_seconds = period_seconds, .seed = seed}),
      api_base_("ZELMORO_API_BASE", sandbox_.draw_origin()),
      chat_base_("ZELMORO_CHAT_API_BASE", sandbox_.origin("chat-completion")),
      period_seconds_(period_seconds),
      client_(std::make_shared<platform::PlatformClient>(platform_origin(), 10.0)) {}

core::AppSettings SandboxPlatformWorld::real_run_settings() const {
    return real_run_settings_on(platform_origin());
}

core::AppSettings real_run_settings_on(const std::string& platform_origin) {
    core::AppSettings settings;
    settings.bet_site_url = platform_origin;
    // `lot_code` and `platform_lottery_id` name the same lottery, once for the draw feed and once
    // for the platform, so they must change together.
    settings.lot_code = LOT_CODE;
    settings.platform_lottery_id = "PK10JSC";
    settings.bet_strategy = "ai";
    settings.ai_plan_code_count = 5;
    settings.ai_plan_periods = 2;
    settings.bet_position = 1;
    settings.bet_code_count = 3;
    settings.martingale_amounts = {1, 2, 4};
    settings.martingale_strategy = "lose";
    settings.profit_target = 100000;
    settings.loss_limit = 100000;
    settings.deepseek_api_key = "sk-sandbox-chat";
    settings.request_timeout = 10;
    return settings;
}

std::vector<std::string> SandboxPlatformWorld::run_secrets(
    const std::vector<net::Cookie>& cookies) const {
    // The chat key is taken from the settings themselves, so the list follows a change of key
    // there.
    std::vector<std::string> secrets{PERSON_PASSWORD, real_run_settings().deepseek_api_key};
    for (const auto& cookie : cookies) {
        if (cookie.value.size() >= 8) secrets.push_back(cookie.value);
    }
    return secrets;
}

core::Result<platform::LoginResult> SandboxPlatformWorld::sign_in_as_person(
    platform::PlatformClient& client) {
    // The qualifier is needed: inside the class the plain name finds this member, which would call
    // itself without end.
    return testing::sign_in_as_person(client);
}

core::Result<platform::LoginResult> sign_in_as_person(platform::PlatformClient& client) {
    using Answer = core::Result<platform::LoginResult>;
    // The login may need the person's actions to finish, so it has to run beside this thread. With
    // `launch::async` it starts at once; a deferred task would never report ready to the
    // zero-length wait below. The future's destructor waits for the task, so even the early
    // failure returns leave this function only once the login has ended and no longer uses
    // `client`.
    auto login =
        std::async(std::launch::async, [&client] { return client.login("demo", "", "PK10JSC"); });
    const auto person = sign_in_at_login_window(client, [&login] {
        return login.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    });
    if (!person) return Answer::failure(person.error());
    if (login.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        return Answer::failure("the login did not end after the person signed in");
    }
    return login.get();
}

core::Outcome sign_in_at_login_window(platform::PlatformClient& client,
                                      const std::function<bool()>& login_ended) {
    // One limit of 90 seconds covers both the wait for the window and the wait for the sign-in
    // page. It is checked only in those loops, so a sign-in attempt under way is not cut short by
    // it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    std::shared_ptr<platform::browser::DevToolsPipe> pipe;
    while (!pipe) {
        if (login_ended()) return core::Outcome::success();
        if (std::chrono::steady_clock::now() > give_up) {
            return core::Outcome::failure("the browser window never opened");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (const auto session = client.browser_session()) pipe = session->devtools_connection();
        // The pipe of a browser that died stays until the login launches a new one.
        if (pipe && !pipe->is_open()) pipe = nullptr;
    }
    auto person = PersonAtBrowser::attach(pipe);
    if (!person) return core::Outcome::failure("cannot act at the window: " + person.error());
    // The login shows the sign-in page after a probe of its own that may load it once before;
    // a person types only into the page that stays, and tries again if it was replaced.
    std::string failure = "the sign-in page never showed";
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Looks for the captcha for about a second at a time, so that between looks it notices a
        // login that ended by itself, which counts as success, or the time limit.
        while (!person.value()->find("#captcha-track", 1)) {
            if (login_ended()) return core::Outcome::success();
            if (std::chrono::steady_clock::now() > give_up) return core::Outcome::failure(failure);
        }
        // Gives a page loaded by the login's own probe time to be replaced before typing starts.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto signed_in = sign_in_on_platform_page(*person.value(), "demo", PERSON_PASSWORD);
        if (signed_in) return signed_in;
        // Kept so that the last attempt's reason is what the caller gets, whether the attempts or
        // the time run out.
        failure = signed_in.error();
    }
    return core::Outcome::failure(failure);
}

void SandboxPlatformWorld::add_fault(const std::string& kind, int count, const std::string& path,
                                     int delay_ms) {
    const core::Json body = {
        {"kind", kind}, {"count", count}, {"path", path}, {"delay_ms", delay_ms}};
    _post_admin(platform_origin(), "/__admin/faults", body.dump());
}

void SandboxPlatformWorld::clear_faults() {
    _post_admin(platform_origin(), "/__admin/faults/clear", "{}");
}

int SandboxPlatformWorld::faults_waiting() {
    httplib::Client admin(platform_origin());
    const auto reply = admin.Get("/__admin/faults");
    const auto listed =
        reply && reply->status == 200 ? core::parse_json(reply->body) : std::nullopt;
    if (!listed) throw std::runtime_error("the platform does not list its faults");
    int waiting = 0;
    // Adds up the uses left, not the entries: two queued faults with counts 2 and 1 give 3. An
    // entry without a count adds nothing, and a reply without "queued" gives 0.
    for (const auto& fault : listed->value("queued", core::Json::array())) {
        waiting += fault.value("count", 0);
    }
    return waiting;
}

void SandboxPlatformWorld::wait_for_betting_window(int seconds) {
    // Three periods leave room to skip the rest of the current one and still meet a whole new one.
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(period_seconds_ * 3);
    while (std::chrono::steady_clock::now() < give_up) {
        const auto draw = feeds::fetch_current(LOT_CODE, 5.0);
        const auto next = draw ? core::parse_local_time(draw->next_open_time) : std::nullopt;
        if (next) {
            const auto now = std::chrono::system_clock::now();
            // With a 60 s period, betting closes 6 s before the draw. For `seconds` = 20, a call
            // 30 s after opening has 24 s left and returns; one at 40 s has 14 s left and waits
            // for the next period. A feed still showing a past draw gives a negative `left`, so
            // the loop asks again.
            const auto left = *next - _close_before_draw(period_seconds_) - now;
            const auto since_open = now - (*next - std::chrono::seconds(period_seconds_));
            if (left > std::chrono::seconds(seconds) && since_open > std::chrono::seconds(1))
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    throw std::runtime_error("the platform never had a long enough betting window");
}

}  // namespace zelmoro::testing
