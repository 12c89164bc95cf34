#include "platform/browser/in_page_script.hpp"

namespace zelmoro::platform::browser {

const char* const IN_PAGE_FETCH_SCRIPT = R"JS(async (a) => {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), a.limit_ms);
  try {
    // Past the browser's cache, whose lock would hold a request behind an earlier one to the
    // same address that is still waiting for its reply.
    const init = {method: a.method, credentials: 'include', signal: controller.signal,
                  cache: 'no-store',
                  referrer: a.referer,
                  headers: {'Accept': 'application/json, text/plain, */*'}};
    if (a.body !== null) {
      init.headers['Content-Type'] = 'application/json;charset=UTF-8';
      init.body = JSON.stringify(a.body);
    }
    const reply = await fetch(a.url, init);
    const text = await reply.text();
    let json = null;
    try { json = JSON.parse(text); } catch (e) {}
    return {status: reply.status, text: text, json: json};
  } catch (e) {
    return {status: 0, text: String((e && e.message) || e), json: null};
  } finally {
    clearTimeout(timer);
  }
})JS";

// The state is checked first because the event does not fire again once it has passed. The promise
// gives true for content and false for the timeout; whichever comes first wins.
std::string content_loaded_promise(int ms) {
    return "new Promise(r => { if (document.readyState !== 'loading') return r(true); "
           "document.addEventListener('DOMContentLoaded', () => r(true), {once: true}); "
           "setTimeout(() => r(false), " +
           std::to_string(ms) + "); })";
}

std::string in_page_call_expression(const std::string& function_source, const core::Json& argument,
                                    bool wait_for_content) {
    const std::string wait =
        wait_for_content ? "await " + content_loaded_promise(2000) + "; " : std::string();
    // The JSON dump serves directly as a JavaScript literal. Invalid UTF-8 in it is replaced
    // rather than making `dump` throw, and the parentheses let an arrow function be called in
    // place.
    return "(async () => { " + wait + "return (" + function_source + ")(" +
           argument.dump(-1, ' ', false, core::Json::error_handler_t::replace) + "); })()";
}

}  // namespace zelmoro::platform::browser
