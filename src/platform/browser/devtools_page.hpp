#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "core/json_value.hpp"
#include "core/outcome.hpp"
#include "platform/browser/devtools_pipe.hpp"

namespace zelmoro::platform::browser {

// One tab of the browser, attached over its own flattened protocol session. Several pages
// may attach to the same tab (the session's worker and a test acting as the user).
class DevToolsPage {
public:
    // Attaches to the browser's first tab, or opens one when it has none.
    static core::Result<std::unique_ptr<DevToolsPage>> attach_first(
        std::shared_ptr<DevToolsPipe> pipe, double timeout_seconds);
    ~DevToolsPage();
    DevToolsPage(const DevToolsPage&) = delete;
    DevToolsPage& operator=(const DevToolsPage&) = delete;

    // A command on this tab's session. Each wait below ends at once, failing with GAVE_WAY,
    // when `give_way` asks it to.
    core::Result<core::Json> call(const std::string& method, core::Json params,
                                  double timeout_seconds, std::stop_token give_way = {});

    // The address the tab last committed to (kept current from the tab's own events).
    std::string url() const;

    // Answers once the navigation commits, without waiting for the load. The browser's
    // refusal (e.g. "net::ERR_TOO_MANY_REDIRECTS") is the failure text.
    core::Outcome navigate(const std::string& url, double timeout_seconds,
                           std::stop_token give_way = {});

    // Runs `expression` in the page, awaiting a promise, and returns its value. A script
    // error is the failure text; a page that navigated away meanwhile fails with a text
    // holding "Execution context was destroyed".
    core::Result<core::Json> evaluate(const std::string& expression, double timeout_seconds,
                                      std::stop_token give_way = {});

    const std::string& target_id() const { return target_id_; }
    const std::string& session_id() const { return session_id_; }
    DevToolsPipe& pipe() { return *pipe_; }
    const std::shared_ptr<DevToolsPipe>& shared_pipe() const { return pipe_; }

private:
    DevToolsPage(std::shared_ptr<DevToolsPipe> pipe, std::string target_id, std::string session_id);
    core::Outcome start(double timeout_seconds);
    void refresh_url(double timeout_seconds, std::stop_token give_way);
    void set_url(std::string url);

    std::shared_ptr<DevToolsPipe> pipe_;
    std::string target_id_;
    std::string session_id_;
    int listener_id_ = 0;
    mutable std::mutex url_mutex_;
    std::string url_;
};

}  // namespace zelmoro::platform::browser
