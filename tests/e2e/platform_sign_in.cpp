#include "platform_sign_in.hpp"

#include <regex>
#include <stdexcept>

#include "core/numbers.hpp"

namespace zelmoro::testing {

CaptchaOnPage load_sign_in_page(const net::HttpClient& client, const std::string& origin,
                                const std::string& query) {
    const auto page = client.get(origin + "/home/" + query);
    static const std::regex challenge_pattern(R"re(data-challenge="([0-9a-f]+)")re");
    static const std::regex lottery_pattern(R"re(data-lottery="([A-Z0-9]+)")re");
    static const std::regex gap_pattern(R"re(id="captcha-gap" style="left: (\d+)px")re");
    std::smatch challenge;
    std::smatch lottery;
    std::smatch gap;
    if (page.status != 200 || !std::regex_search(page.body, challenge, challenge_pattern) ||
        !std::regex_search(page.body, lottery, lottery_pattern) ||
        !std::regex_search(page.body, gap, gap_pattern)) {
        throw std::runtime_error("no sign-in page with a captcha: HTTP " +
                                 std::to_string(page.status));
    }
    return {challenge[1].str(), static_cast<int>(*core::parse_whole_number(gap[1].str())),
            lottery[1].str()};
}

core::Json drag_track(double end_x, int moves, double duration_ms) {
    core::Json track = core::Json::array();
    for (int i = 1; i <= moves; ++i) {
        track.push_back({{"x", end_x * i / moves}, {"t", duration_ms * i / moves}});
    }
    return track;
}

core::Json post_drag(const net::HttpClient& client, const std::string& origin,
                     const std::string& challenge_id, const core::Json& track) {
    const auto reply =
        client.post_json(origin + "/home/captcha", {{"id", challenge_id}, {"track", track}});
    return core::parse_json(reply.body).value_or(nullptr);
}

core::Json post_sign_in(const net::HttpClient& client, const std::string& origin,
                        const std::string& account, const std::string& password,
                        const std::string& ticket, const std::string& lottery) {
    const auto reply = client.post_json(
        origin + "/home/login",
        {{"account", account}, {"password", password}, {"captcha", ticket}, {"lottery", lottery}});
    return core::parse_json(reply.body).value_or(nullptr);
}

core::Json sign_in(const net::HttpClient& client, const std::string& origin,
                   const std::string& account, const std::string& password,
                   const std::string& lottery) {
    const auto page =
        load_sign_in_page(client, origin, lottery.empty() ? "" : "?lottery=" + lottery);
    const auto drag = post_drag(client, origin, page.id, drag_track(page.gap, 12, 480));
    if (!drag.is_object() || !drag.value("success", false)) {
        throw std::runtime_error("a good drag did not pass: " + core::dump_json_compact(drag));
    }
    return post_sign_in(client, origin, account, password, drag.at("ticket").get<std::string>(),
                        page.lottery);
}

}  // namespace zelmoro::testing
