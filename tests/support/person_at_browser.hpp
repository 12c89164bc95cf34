#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/outcome.hpp"
#include "platform/browser/devtools_page.hpp"
#include "platform/browser/devtools_pipe.hpp"

namespace zelmoro::testing {

// A person at the browser window, acting through mouse and keyboard events sent over the
// DevTools protocol on a page session of its own. The product never does this; tests do,
// to sign in the way a user would.
class PersonAtBrowser {
public:
    struct Box {
        double left = 0;
        double top = 0;
        double width = 0;
        double height = 0;
        double centre_x() const { return left + width / 2; }
        double centre_y() const { return top + height / 2; }
    };

    static core::Result<std::unique_ptr<PersonAtBrowser>> attach(
        std::shared_ptr<platform::browser::DevToolsPipe> pipe);

    std::string url() const { return page_->url(); }
    // Waits until the address holds `part`.
    bool wait_for_url(const std::string& part, double seconds) const;
    // Where the element stands in the viewport, once it is there (waits up to `seconds`).
    std::optional<Box> find(const std::string& css_selector, double seconds = 10) const;
    std::optional<std::string> text_of(const std::string& css_selector) const;
    bool wait_for_text(const std::string& css_selector, const std::string& text,
                       double seconds) const;

    core::Outcome click(const std::string& css_selector);
    // Reloads the page, as the F5 key does (or a site's own script).
    core::Outcome reload();
    // Clicks into the field, then types the text.
    core::Outcome type_into(const std::string& css_selector, const std::string& text);
    // Presses at (x, y), moves right by `dx` in `steps` moves spread over `milliseconds`,
    // and releases.
    core::Outcome drag(double x, double y, double dx, int steps, int milliseconds);

private:
    explicit PersonAtBrowser(std::unique_ptr<platform::browser::DevToolsPage> page)
        : page_(std::move(page)) {}
    core::Outcome mouse(const char* type, double x, double y, int buttons);

    std::unique_ptr<platform::browser::DevToolsPage> page_;
};

// Signs in on the sandbox platform's sign-in page as a person would: types the account and
// password, drags the slider captcha to its gap, presses the sign-in button, and waits for
// the player area. Retries the drag when the page offers a fresh captcha.
core::Outcome sign_in_on_platform_page(PersonAtBrowser& person, const std::string& account,
                                       const std::string& password);

}  // namespace zelmoro::testing
