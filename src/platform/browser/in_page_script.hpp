#pragma once

#include <string>

#include "core/json_value.hpp"

// Scripts the browser session runs inside the platform page.
namespace zelmoro::platform::browser {

// One same-origin request with the page's cookies, aborted after `limit_ms`; called with
// {method, url, body (or null), referer, limit_ms} and answering {status, text, json}. It
// never rejects: a failed or aborted request answers status 0 and the error's message.
extern const char* const IN_PAGE_FETCH_SCRIPT;

// A promise that resolves once the document has its content, or after `ms`; never rejects.
std::string content_loaded_promise(int ms);

// An expression that calls the function with the argument; with `wait_for_content`, it first
// waits (up to 2 s) for the document's content, all in one evaluation.
std::string in_page_call_expression(const std::string& function_source, const core::Json& argument,
                                    bool wait_for_content = true);

}  // namespace zelmoro::platform::browser
