/*
 * Checks the cookie rules as pure functions, with no server and no real clock. An address is first
 * turned into a CookieTarget, which then serves both to parse a Set-Cookie header and to choose
 * the cookies a request carries. The tables compare the parsed fields and the exact header text,
 * so the order of cookies counts too.
 */
#include <gtest/gtest.h>

#include "net/cookie_rules.hpp"

namespace zelmoro::net {
namespace {

// Passed in as the current time, so expiry results such as NOW + 60 stay the same on every run.
constexpr std::int64_t NOW = 1'800'000'000;

// Dereferences without a check, so it is only for addresses that parse; the refused ones call
// cookie_target_of directly.
CookieTarget at(const char* url) { return *cookie_target_of(url); }

TEST(CookieRules, AddressesGiveHostPathAndScheme) {
    const auto target = at("https://User@Bet.Example.COM:8443/member/odds?x=1#top");
    EXPECT_EQ(target.host, "bet.example.com");
    EXPECT_EQ(target.path, "/member/odds");
    EXPECT_TRUE(target.secure);
    EXPECT_EQ(at("http://127.0.0.1:18733").path, "/");
    EXPECT_FALSE(cookie_target_of("ftp://example.com/"));
    EXPECT_FALSE(cookie_target_of("no address"));
}

TEST(CookieRules, SetCookieAttributesAndWhatAHostMayNotSet) {
    const auto from = at("http://www.example.com/member/login");
    const struct {
        const char* header;
        bool kept;
        const char* domain;
        const char* path;
        bool subdomains, secure, http_only;
        std::int64_t expires;
    } cases[] = {
        {"_SS_=abc", true, "www.example.com", "/member", false, false, false, 0},
        {"a=1; Path=/; Secure; HttpOnly", true, "www.example.com", "/", false, true, true, 0},
        {"a=1; Domain=.Example.com; Path=/x", true, "example.com", "/x", true, false, false, 0},
        {"a=1; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT", true, "www.example.com",
         "/member", false, false, false, NOW + 60},
        {"a=1; Expires=Thu, 01 Jan 2099 00:00:00 GMT", true, "www.example.com", "/member", false,
         false, false, 4070908800},
        {"a=; Max-Age=0", true, "www.example.com", "/member", false, false, false, 1},
        {"a=1; Domain=other.com", false, "", "", false, false, false, 0},
        {"a=1; Domain=ww.example.com", false, "", "", false, false, false, 0},
        {"=1", false, "", "", false, false, false, 0},
        {"novalue", false, "", "", false, false, false, 0},
    };
    // Max-Age wins over Expires: 60 gives NOW + 60 despite the 2015 date. An expiry of 0 marks a
    // cookie without one, so Max-Age=0 yields 1, a time long past, instead. Without a Path,
    // /member/login gives /member.
    for (const auto& c : cases) {
        const auto cookie = parse_set_cookie(c.header, from, NOW);
        ASSERT_EQ(cookie.has_value(), c.kept) << c.header;
        if (!cookie) continue;
        EXPECT_EQ(cookie->domain, c.domain) << c.header;
        EXPECT_EQ(cookie->path, c.path) << c.header;
        EXPECT_EQ(cookie->include_subdomains, c.subdomains) << c.header;
        EXPECT_EQ(cookie->secure, c.secure) << c.header;
        EXPECT_EQ(cookie->http_only, c.http_only) << c.header;
        EXPECT_EQ(cookie->expires, c.expires) << c.header;
    }
}

TEST(CookieRules, OnlyMatchingCookiesAreSentLongestPathFirst) {
    const std::vector<Cookie> jar = {
        {.domain = "example.com",
         .path = "/",
         .name = "root",
         .value = "1",
         .include_subdomains = true},
        {.domain = "www.example.com", .path = "/member", .name = "member", .value = "2"},
        {.domain = "www.example.com", .path = "/", .name = "safe", .value = "3", .secure = true},
        {.domain = "www.example.com", .path = "/", .name = "old", .value = "4", .expires = NOW},
        {.domain = "example.com", .path = "/", .name = "exact", .value = "5"},
        {.domain = "www.example.com", .path = "/mem", .name = "prefix", .value = "6"},
    };
    const struct {
        const char* url;
        const char* header;
    } cases[] = {
        {"http://www.example.com/member/odds", "member=2; root=1"},
        {"https://www.example.com/member", "member=2; root=1; safe=3"},
        {"http://example.com/", "root=1; exact=5"},
        {"http://www.example.com/memberx", "root=1"},
        {"http://other.com/member", ""},
    };
    // For /member/odds, "prefix" stays out because /mem ends inside a path segment, "old" because
    // an expiry equal to NOW is already over, "safe" because the scheme is http, and "exact"
    // because it belongs to example.com alone. Equal path lengths keep the jar's order, hence root
    // before safe.
    for (const auto& c : cases) {
        EXPECT_EQ(cookie_header_for(jar, at(c.url), NOW), c.header) << c.url;
    }
}

}  // namespace
}  // namespace zelmoro::net
