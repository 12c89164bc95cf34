#include <gtest/gtest.h>

#include "core/os/folders.hpp"
#include "platform/browser/session_rules.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::platform::browser {
namespace {

// The path decides, without regard to case: "/Player/Lottery" counts, while "/player/" inside a
// query does not. The login and agreement pages are excluded although they lie under /player/, and
// "/player" without the closing slash is not enough.
TEST(SessionRules, PlayerAreaAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"http://h/player/index?lottery=PK10JSC", true},
        {"https://H/Player/Lottery", true},
        {"http://h/player/login", false},
        {"http://h/player/agreement", false},
        {"http://h/member/agreement?x=/player/", false},
        {"http://h/home/", false},
        {"http://h/player", false},
        {"about:blank", false},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(_is_player_area_url(url), expected) << url;
}

// No text in the table is of both kinds, and a refused connection or a closed browser is of
// neither. The lower-case "err_too_many_retries" shows that the redirect check ignores case and
// needs less than the full error name.
TEST(SessionRules, ErrorKinds) {
    struct Case {
        const char* text;
        bool redirect;
        bool navigation;
    };
    const Case cases[] = {
        {"net::ERR_TOO_MANY_REDIRECTS", true, false},
        {"err_too_many_retries", true, false},
        {"Execution context was destroyed: Inspected target navigated or closed", false, true},
        {"Frame was detached", false, true},
        {"Target closed", false, true},
        {"navigation interrupted by another navigation (net::ERR_ABORTED)", false, true},
        {"Page is navigating", false, true},
        {"net::ERR_CONNECTION_REFUSED", false, false},
        {"浏览器已关闭或已退出", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_redirect_error(c.text), c.redirect) << c.text;
        EXPECT_EQ(is_navigation_error(c.text), c.navigation) << c.text;
    }
}

// The port is filled in when the address has none: 443 for https, 80 for the other schemes here,
// even chrome-error. User name, path, query and fragment are dropped, the host is lower-cased and
// IPv6 brackets stay. An address without a host gives an empty text.
TEST(SessionRules, HostAndPort) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:18733/player/index", "127.0.0.1:18733"},
        {"http://Example.COM/x?y", "example.com:80"},
        {"https://user@example.com#frag", "example.com:443"},
        {"http://[::1]:8080/", "[::1]:8080"},
        {"about:blank", ""},
        {"chrome-error://chromewebdata/", "chromewebdata:80"},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(host_and_port(url), expected) << url;
}

TEST(SessionRules, BuildUrl) {
    EXPECT_EQ(_build_url("http://h", "/member/period", {{"lottery", "PK10JSC"}}),
              "http://h/member/period?lottery=PK10JSC");
    // A path that already has a query is extended with "&" instead of a second "?", and the "?" in
    // the value is escaped as %3F.
    EXPECT_EQ(_build_url("http://h", "/a?x=1", {{"client", "?1.5"}}),
              "http://h/a?x=1&client=%3F1.5");
    // A space becomes "+", so a real plus sign has to become %2B to stay distinct.
    EXPECT_EQ(_build_url("http://h", "/a", {{"q", "a b+c"}}), "http://h/a?q=a+b%2Bc");
    EXPECT_EQ(_build_url("http://h", "https://other/p", {}), "https://other/p");
    EXPECT_EQ(_build_url("http://h", "/p", {}), "http://h/p");
}

// Names are trimmed, and an empty or starred one is passed over in favour of the next field or the
// nested result. If nothing else is found there is no name at all, rather than the masked one.
// Numbers are turned into text.
TEST(SessionRules, ExtractUsername) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"username":" alice "})", "alice"},
        {R"({"userName":"bob","username":""})", "bob"},
        {R"({"result":{"loginName":"carol"}})", "carol"},
        {R"({"data":{"account":"dave"}})", "dave"},
        {R"({"username":"ab***cd","result":{"account":"erin"}})", "erin"},
        {R"({"username":"ab***cd"})", std::nullopt},
        {R"({"result":"frank"})", std::nullopt},
        {R"({"account":12345})", "12345"},
        {R"(["x"])", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(_extract_username(*core::parse_json(text)), expected) << text;
    }
}

// At the top level, either a true "success" or an accepted "status" will do. Inside "result" only
// "success" counts, so a nested status of "ok" is refused. The number 1 is not taken for true.
TEST(SessionRules, PayloadOk) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"success":true})", true},
        {R"({"success":1})", false},
        {R"({"status":"OK"})", true},
        {R"({"status":"Success"})", true},
        {R"({"status":"unauthorized"})", false},
        {R"({"result":{"success":true}})", true},
        {R"({"result":{"status":"ok"}})", false},
        {R"([])", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(_payload_ok(*core::parse_json(text)), expected) << text;
    }
}

TEST(SessionRules, PlaceholderNames) {
    for (const char* name : {"period", "userInfo", "checklogin"})
        EXPECT_TRUE(is_placeholder_name(name));
    // The comparison is exact: "Period" is an ordinary name although "period" is a placeholder.
    for (const char* name : {"", "Period", "alice"}) EXPECT_FALSE(is_placeholder_name(name));
}

TEST(SessionRules, ProfileFolderFollowsHomeAndHost) {
    testing::TempDir home;
    testing::ScopedEnv set_home("HOME", home.path().string());
    // HOME on Linux; Windows keeps the profile folder of the account.
    const auto folder = core::os::home_folder() / ".vexo" / "browser_profile";
    EXPECT_EQ(browser_profile_dir("http://Bet.Example.com:8443/x"), folder / "bet_example_com");
    EXPECT_EQ(browser_profile_dir("http://127.0.0.1:18733"), folder / "127_0_0_1");
    EXPECT_EQ(browser_profile_dir("not an address"), folder / "default");
}

}  // namespace
}  // namespace zelmoro::platform::browser
