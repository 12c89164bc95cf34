/*
 * Pins the exact text that the form and query encoders produce, using tables of field lists and
 * expected strings. Both ways of writing a space are covered, followed by joining fields onto a
 * URL and a path onto a base address.
 */
#include <gtest/gtest.h>

#include "net/url_encoding.hpp"

namespace zelmoro::net {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(UrlEncoding, FormEncodeKeepsOrderAndEscapesReservedBytes) {
    const struct {
        Fields fields;
        std::string expected;
    } cases[] = {
        {{}, ""},
        {{{"lotCode", "10037"}, {"date", "2024-12-15"}}, "lotCode=10037&date=2024-12-15"},
        {{{"z", "1"}, {"a", "2"}}, "z=1&a=2"},
        {{{"q", "a b&c=d+e"}}, "q=a%20b%26c%3Dd%2Be"},
        {{{"名", "极速赛车"}}, "%E5%90%8D=%E6%9E%81%E9%80%9F%E8%B5%9B%E8%BD%A6"},
        {{{"empty", ""}}, "empty="},
        {{{"safe", "A-z_0.9~"}}, "safe=A-z_0.9~"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(form_encode(c.fields), c.expected);
    }
}

TEST(UrlEncoding, PlusFormWritesSpacesAsPlusAndEscapesLiteralPlus) {
    // Input is taken as plain text even when it looks encoded: the percent sign in "100%20" is
    // escaped itself, giving "100%2520".
    const struct {
        Fields fields;
        std::string expected;
    } cases[] = {
        {{{"q", "a b&c=d+e"}}, "q=a+b%26c%3Dd%2Be"},
        {{{"two words", "  x  "}}, "two+words=++x++"},
        {{{"pct", "100%20"}}, "pct=100%2520"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(form_encode(c.fields, FormSpace::plus), c.expected);
    }
    EXPECT_EQ(with_query("http://h/p?x=2", {{"a", "b c"}}, FormSpace::plus),
              "http://h/p?x=2&a=b+c");
}

TEST(UrlEncoding, WithQueryJoinsOntoExistingQuery) {
    const Fields fields = {{"a", "1"}};
    EXPECT_EQ(with_query("http://h/p", fields), "http://h/p?a=1");
    // Once the URL holds a "?", the fields are joined with "&" whatever the URL ends in, so a
    // trailing "?" or "&" stays and is followed by another "&".
    EXPECT_EQ(with_query("http://h/p?", fields), "http://h/p?&a=1");
    EXPECT_EQ(with_query("http://h/p?x=2", fields), "http://h/p?x=2&a=1");
    EXPECT_EQ(with_query("http://h/p?x=2&", fields), "http://h/p?x=2&&a=1");
    // With no fields the URL comes back unchanged, without a bare "?".
    EXPECT_EQ(with_query("http://h/p", {}), "http://h/p");
}

TEST(UrlEncoding, JoinBasePathDropsTrailingSlashes) {
    EXPECT_EQ(join_base_path("http://h:1", "/x.do"), "http://h:1/x.do");
    EXPECT_EQ(join_base_path("http://h:1/", "/x.do"), "http://h:1/x.do");
    EXPECT_EQ(join_base_path("http://h:1//", "/x.do"), "http://h:1/x.do");
    EXPECT_EQ(join_base_path("http://h:1/api/", "/x.do"), "http://h:1/api/x.do");
}

}  // namespace
}  // namespace zelmoro::net
