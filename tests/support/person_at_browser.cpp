#include "support/person_at_browser.hpp"

#include <chrono>
#include <thread>

namespace zelmoro::testing {
namespace {

using platform::browser::DevToolsPage;
using Clock = std::chrono::steady_clock;

std::string js_string(const std::string& text) { return core::Json(text).dump(); }

}  // namespace

core::Result<std::unique_ptr<PersonAtBrowser>> PersonAtBrowser::attach(
    std::shared_ptr<platform::browser::DevToolsPipe> pipe) {
    using Answer = core::Result<std::unique_ptr<PersonAtBrowser>>;
    if (!pipe) return Answer::failure("no browser runs");
    auto page = DevToolsPage::attach_first(std::move(pipe), 10);
    if (!page) return Answer::failure(page.error());
    return Answer::success(
        std::unique_ptr<PersonAtBrowser>(new PersonAtBrowser(std::move(page.value()))));
}

bool PersonAtBrowser::wait_for_url(const std::string& part, double seconds) const {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (page_->url().find(part) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::optional<PersonAtBrowser::Box> PersonAtBrowser::find(const std::string& css_selector,
                                                          double seconds) const {
    const std::string script = "(() => { const e = document.querySelector(" +
                               js_string(css_selector) +
                               "); if (!e) return null; const r = e.getBoundingClientRect(); "
                               "return [r.left, r.top, r.width, r.height]; })()";
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    do {
        auto box = page_->evaluate(script, 5);
        if (box && box.value().is_array()) {
            const auto& v = box.value();
            return Box{v[0].get<double>(), v[1].get<double>(), v[2].get<double>(),
                       v[3].get<double>()};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < deadline);
    return std::nullopt;
}

bool PersonAtBrowser::wait_for_text(const std::string& css_selector, const std::string& text,
                                    double seconds) const {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (text_of(css_selector) == text) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::optional<std::string> PersonAtBrowser::text_of(const std::string& css_selector) const {
    auto text =
        page_->evaluate("(() => { const e = document.querySelector(" + js_string(css_selector) +
                            "); return e ? e.textContent : null; })()",
                        5);
    if (!text || !text.value().is_string()) return std::nullopt;
    return text.value().get<std::string>();
}

core::Outcome PersonAtBrowser::mouse(const char* type, double x, double y, int buttons) {
    core::Json event = {{"type", type}, {"x", x}, {"y", y}, {"buttons", buttons}};
    if (std::string(type) != "mouseMoved") {
        event["button"] = "left";
        event["clickCount"] = 1;
    }
    auto sent = page_->call("Input.dispatchMouseEvent", std::move(event), 10);
    return sent ? core::Outcome::success() : core::Outcome::failure(sent.error());
}

core::Outcome PersonAtBrowser::click(const std::string& css_selector) {
    const auto box = find(css_selector);
    if (!box) return core::Outcome::failure("no element " + css_selector);
    if (auto o = mouse("mouseMoved", box->centre_x(), box->centre_y(), 0); !o) return o;
    if (auto o = mouse("mousePressed", box->centre_x(), box->centre_y(), 1); !o) return o;
    return mouse("mouseReleased", box->centre_x(), box->centre_y(), 0);
}

core::Outcome PersonAtBrowser::reload() {
    auto reloaded = page_->call("Page.reload", core::Json::object(), 10);
    return reloaded ? core::Outcome::success() : core::Outcome::failure(reloaded.error());
}

core::Outcome PersonAtBrowser::type_into(const std::string& css_selector, const std::string& text) {
    if (auto clicked = click(css_selector); !clicked) return clicked;
    auto typed = page_->call("Input.insertText", {{"text", text}}, 10);
    return typed ? core::Outcome::success() : core::Outcome::failure(typed.error());
}

core::Outcome PersonAtBrowser::drag(double x, double y, double dx, int steps, int milliseconds) {
    if (auto o = mouse("mouseMoved", x, y, 0); !o) return o;
    if (auto o = mouse("mousePressed", x, y, 1); !o) return o;
    const auto pause = std::chrono::milliseconds(milliseconds / steps);
    for (int i = 1; i <= steps; ++i) {
        std::this_thread::sleep_for(pause);
        if (auto o = mouse("mouseMoved", x + dx * i / steps, y, 1); !o) return o;
    }
    return mouse("mouseReleased", x + dx, y, 0);
}

core::Outcome sign_in_on_platform_page(PersonAtBrowser& person, const std::string& account,
                                       const std::string& password) {
    if (auto typed = person.type_into("#account", account); !typed) return typed;
    if (auto typed = person.type_into("#password", password); !typed) return typed;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto track = person.find("#captcha-track");
        const auto gap = person.find("#captcha-gap");
        const auto handle = person.find("#captcha-handle");
        if (!track || !gap || !handle)
            return core::Outcome::failure("no slider captcha on the page");
        // The handle's left edge has to come to rest on the gap's.
        const double distance = gap->left - handle->left;
        if (auto dragged = person.drag(handle->centre_x(), handle->centre_y(), distance, 25, 500);
            !dragged) {
            return dragged;
        }
        // The page says when the server accepted the drag; a refused one brings a new gap.
        if (!person.wait_for_text("#captcha-hint", "验证通过", 5)) continue;
        if (auto clicked = person.click("#login-button"); !clicked) return clicked;
        if (person.wait_for_url("/player/", 10)) return core::Outcome::success();
    }
    return core::Outcome::failure("sign-in did not reach the player area: " +
                                  person.text_of("#login-error").value_or(""));
}

}  // namespace zelmoro::testing
