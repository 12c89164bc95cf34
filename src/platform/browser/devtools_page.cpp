/*
 * Drives one browser tab through commands sent over a shared pipe and tagged with the tab's
 * session id. attach_first finds or opens a tab, attaches to it and starts the page, so a caller
 * gets one only after its listener is registered and page events are enabled. The stored address
 * is written both by that listener, on the pipe's reader thread, and by refresh_url on the calling
 * thread, so one mutex guards it.
 */
#include "platform/browser/devtools_page.hpp"

#include <array>

namespace zelmoro::platform::browser {
namespace {

// The protocol's ways of saying the page went away under a running script.
constexpr std::array<const char*, 3> CONTEXT_LOST_TEXTS = {
    "Execution context was destroyed",
    "Inspected target navigated or closed",
    "Cannot find context with specified id",
};

// Gives the three wordings one common marker, so callers search for a single text. "Inspected
// target navigated or closed" becomes "Execution context was destroyed: Inspected target navigated
// or closed"; a message that already holds the first wording, or none of them, passes unchanged.
std::string evaluate_error_text(const std::string& protocol_text) {
    for (const char* lost : CONTEXT_LOST_TEXTS) {
        if (protocol_text.find(lost) != std::string::npos) {
            return protocol_text.find(CONTEXT_LOST_TEXTS[0]) == std::string::npos
                       ? std::string(CONTEXT_LOST_TEXTS[0]) + ": " + protocol_text
                       : protocol_text;
        }
    }
    return protocol_text;
}

}  // namespace

core::Result<std::unique_ptr<DevToolsPage>> DevToolsPage::attach_first(
    std::shared_ptr<DevToolsPipe> pipe, double timeout_seconds) {
    using Answer = core::Result<std::unique_ptr<DevToolsPage>>;
    auto targets = pipe->call("Target.getTargets", core::Json::object(), timeout_seconds);
    if (!targets) return Answer::failure(targets.error());
    std::string target_id;
    for (const auto& info : targets.value().value("targetInfos", core::Json::array())) {
        if (core::json_text_member(info, "type") == "page") {
            target_id = core::json_text_member(info, "targetId").value_or("");
            break;
        }
    }
    if (target_id.empty()) {
        auto created = pipe->call("Target.createTarget", {{"url", "about:blank"}}, timeout_seconds);
        if (!created) return Answer::failure(created.error());
        target_id = core::json_text_member(created.value(), "targetId").value_or("");
    }
    // With flatten, the tab's messages travel as ordinary ones carrying a sessionId, which is the
    // form the pipe writes and dispatches.
    auto attached = pipe->call("Target.attachToTarget",
                               {{"targetId", target_id}, {"flatten", true}}, timeout_seconds);
    if (!attached) return Answer::failure(attached.error());
    const auto session_id = core::json_text_member(attached.value(), "sessionId").value_or("");
    std::unique_ptr<DevToolsPage> page(new DevToolsPage(std::move(pipe), target_id, session_id));
    // On failure the half-started page is destroyed here, and its destructor removes the listener
    // and detaches the session.
    if (auto started = page->start(timeout_seconds); !started) {
        return Answer::failure(started.error());
    }
    return Answer::success(std::move(page));
}

DevToolsPage::DevToolsPage(std::shared_ptr<DevToolsPipe> pipe, std::string target_id,
                           std::string session_id)
    : pipe_(std::move(pipe)),
      target_id_(std::move(target_id)),
      session_id_(std::move(session_id)) {}

core::Outcome DevToolsPage::start(double timeout_seconds) {
    // Runs on the pipe's reader thread, so it must not send a command: the reply would have to be
    // read by the very thread that waits for it.
    listener_id_ = pipe_->add_listener([this](const DevToolsEvent& event) {
        if (event.session_id != session_id_) return;
        if (event.method == "Page.frameNavigated") {
            const auto& frame = event.params.value("frame", core::Json::object());
            // A subframe names its parent; only the top frame's address is the tab's.
            if (!frame.contains("parentId")) {
                set_url(core::json_text_member(frame, "url").value_or(""));
            }
        } else if (event.method == "Page.navigatedWithinDocument" &&
                   core::json_text_member(event.params, "frameId") == target_id_) {
            // This event carries a frame id instead of a frame object. In Chromium a page target
            // and its main frame share one id, hence the comparison with target_id_.
            set_url(core::json_text_member(event.params, "url").value_or(""));
        }
    });
    // The listener is already in place, so no event sent after enabling is missed.
    if (auto enabled = call("Page.enable", core::Json::object(), timeout_seconds); !enabled) {
        return core::Outcome::failure(enabled.error());
    }
    // Events report only later changes, and the tab may already show a page. A failed query leaves
    // the address empty without failing the start.
    refresh_url(timeout_seconds, {});
    return core::Outcome::success();
}

DevToolsPage::~DevToolsPage() {
    // The pipe runs listeners under the lock this takes, so once it returns the callback can no
    // longer touch this object.
    pipe_->remove_listener(listener_id_);
    if (pipe_->is_open()) {
        (void)pipe_->call("Target.detachFromTarget", {{"sessionId", session_id_}}, 2.0);
    }
}

core::Result<core::Json> DevToolsPage::call(const std::string& method, core::Json params,
                                            double timeout_seconds, std::stop_token give_way) {
    return pipe_->call(method, std::move(params), timeout_seconds, session_id_,
                       std::move(give_way));
}

std::string DevToolsPage::url() const {
    std::lock_guard lock(url_mutex_);
    return url_;
}

void DevToolsPage::set_url(std::string url) {
    std::lock_guard lock(url_mutex_);
    url_ = std::move(url);
}

// The frame's own address: a page that failed to load is the browser's error document, not
// the address that was asked for.
void DevToolsPage::refresh_url(double timeout_seconds, std::stop_token give_way) {
    auto tree = call("Page.getFrameTree", core::Json::object(), timeout_seconds, give_way);
    // The last known address stays when the query fails.
    if (!tree) return;
    const auto& frame =
        tree.value().value("frameTree", core::Json::object()).value("frame", core::Json::object());
    set_url(core::json_text_member(frame, "url").value_or(""));
}

core::Outcome DevToolsPage::navigate(const std::string& url, double timeout_seconds,
                                     std::stop_token give_way) {
    auto answer = call("Page.navigate", {{"url", url}}, timeout_seconds, give_way);
    if (!answer) return core::Outcome::failure(answer.error());
    // A refused navigation still gets a successful protocol reply; the refusal is in errorText.
    if (const auto error = core::json_text_member(answer.value(), "errorText");
        error && !error->empty()) {
        // The browser aborts a navigation that another one replaced.
        if (*error == "net::ERR_ABORTED") {
            return core::Outcome::failure("navigation interrupted by another navigation (" +
                                          *error + ")");
        }
        return core::Outcome::failure(*error);
    }
    // Makes url() current before returning instead of depending on when the event arrives. This
    // second command has its own full limit, so a 10 s navigate can take up to 20 s.
    refresh_url(timeout_seconds, give_way);
    return core::Outcome::success();
}

core::Result<core::Json> DevToolsPage::evaluate(const std::string& expression,
                                                double timeout_seconds, std::stop_token give_way) {
    using Answer = core::Result<core::Json>;
    auto answer =
        call("Runtime.evaluate",
             {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
             timeout_seconds, std::move(give_way));
    if (!answer) return Answer::failure(evaluate_error_text(answer.error()));
    const auto& reply = answer.value();
    // A script that throws also gets a successful reply, with the error in exceptionDetails.
    if (const auto details = reply.find("exceptionDetails"); details != reply.end()) {
        std::string text = core::json_text_member(*details, "text").value_or("script error");
        if (const auto exception = details->find("exception"); exception != details->end()) {
            // The description of a thrown Error holds its message, while text is often just
            // "Uncaught"; a thrown plain string has no description and keeps text.
            text = core::json_text_member(*exception, "description").value_or(text);
        }
        return Answer::failure(evaluate_error_text(text));
    }
    const auto& result = reply.value("result", core::Json::object());
    // A script that yields undefined has no value member and gives a null Json.
    return Answer::success(result.value("value", core::Json()));
}

}  // namespace zelmoro::platform::browser
