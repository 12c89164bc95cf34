#pragma once

#include <string>
#include <vector>

#include "core/json_value.hpp"
#include "net/http_client.hpp"

// Signing in to the sandbox platform over plain HTTP, doing what the sign-in page's script does
// for a person: read the captcha the page shows, post a drag track, post the sign-in.
namespace zelmoro::testing {

struct CaptchaOnPage {
    std::string id;
    int gap = 0;
    std::string lottery;
};

// The captcha of a freshly loaded sign-in page (`query` e.g. "?lottery=XYFT").
CaptchaOnPage load_sign_in_page(const net::HttpClient& client, const std::string& origin,
                                const std::string& query = "");

// Evenly spaced moves from the handle's start to `end_x`, the last one at `duration_ms`.
core::Json drag_track(double end_x, int moves, double duration_ms);

// POST /home/captcha; the reply as JSON (null when it is none).
core::Json post_drag(const net::HttpClient& client, const std::string& origin,
                     const std::string& challenge_id, const core::Json& track);

// POST /home/login with a captcha ticket; the reply as JSON.
core::Json post_sign_in(const net::HttpClient& client, const std::string& origin,
                        const std::string& account, const std::string& password,
                        const std::string& ticket, const std::string& lottery);

// The whole sign-in with a good drag; the sign-in reply as JSON. The client's cookie jar then
// holds the session.
core::Json sign_in(const net::HttpClient& client, const std::string& origin,
                   const std::string& account, const std::string& password,
                   const std::string& lottery = "");

}  // namespace zelmoro::testing
