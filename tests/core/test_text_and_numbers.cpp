#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/numbers.hpp"
#include "core/random.hpp"
#include "core/text.hpp"

using namespace zelmoro::core;

TEST(Rounding, CorrectRoundingOfTheStoredValueTiesToEven) {
    struct Case {
        double value;
        int decimals;
        double expected;
    } cases[] = {
        {2.675, 2, 2.67},   {0.125, 2, 0.12},   {0.375, 2, 0.38},    {1.005, 2, 1.0},
        {-2.675, 2, -2.67}, {19.6 / 2, 4, 9.8}, {83.33333, 1, 83.3}, {2.5, 0, 2.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(round_to(c.value, c.decimals), c.expected) << c.value << " @" << c.decimals;
    }
    // A zero result is stored as zero, never as -0.0 (which would print "-0.00").
    for (const double value : {-0.0, -0.001, -0.004999}) {
        EXPECT_FALSE(std::signbit(round_to(value, 2))) << value;
    }
    // Whatever path it takes, the answer is the exact decimal rounding printf makes: money
    // amounts, values a few ulps either side of a half, and large ones.
    const auto by_printf = [](double value, int decimals) {
        char text[512];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        return std::strtod(text, nullptr) + 0.0;
    };
    std::mt19937_64 random(7);
    std::uniform_int_distribution<long long> cents(-100000000, 100000000);
    for (int i = 0; i < 200000; ++i) {
        const int decimals = i % 4;
        const double half = (static_cast<double>(cents(random)) + 0.5) / 100.0;
        double value = half;
        for (int step = static_cast<int>(random() % 7); step > 0; --step) {
            value = std::nextafter(value, i % 2 == 0 ? 1e300 : -1e300);
        }
        for (const double v :
             {value, half * 9.8, static_cast<double>(cents(random)) / 3.0, std::ldexp(value, 30)}) {
            ASSERT_EQ(round_to(v, decimals), by_printf(v, decimals)) << v << " @" << decimals;
        }
    }
    EXPECT_EQ(round_half_even(0.5), 0.0);
    EXPECT_EQ(round_half_even(1.5), 2.0);
    EXPECT_EQ(round_half_even(2.5), 2.0);
    EXPECT_EQ(round_half_even(-2.5), -2.0);
}

TEST(Formatting, FixedSignedGeneralAndShortest) {
    EXPECT_EQ(format_fixed(2.675), "2.67");
    EXPECT_EQ(format_signed(0.0), "+0.00");
    EXPECT_EQ(format_signed(-0.0), "+0.00");
    EXPECT_EQ(format_signed(-0.004), "+0.00");
    EXPECT_EQ(format_signed(-0.006), "-0.01");
    EXPECT_EQ(format_signed(-3.5), "-3.50");
    EXPECT_EQ(format_general(9.8), "9.8");
    EXPECT_EQ(format_general(10.0), "10");
    EXPECT_EQ(format_general(1234567.0), "1.23457e+06");
    EXPECT_EQ(format_real_shortest(1.0), "1.0");
    EXPECT_EQ(format_real_shortest(0.1), "0.1");
    EXPECT_EQ(format_real_shortest(-19.6), "-19.6");
    EXPECT_EQ(format_real_shortest(1e16), "1e+16");
    EXPECT_EQ(format_real_shortest(1e-5), "1e-05");
    EXPECT_EQ(format_real_shortest(123456789012.5), "123456789012.5");
}

// The fixed forms are written without printf; they must read as printf writes them.
TEST(Formatting, FixedAndSignedAsPrintfWritesThem) {
    const auto printf_of = [](const char* format, int decimals, double value) {
        char buf[512];
        std::snprintf(buf, sizeof buf, format, decimals, value);
        return std::string(buf);
    };
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.125,
                                  0.375,
                                  2.5,
                                  3.5,
                                  -2.5,
                                  2.675,
                                  1.005,
                                  0.045,
                                  1e22,
                                  1e300,
                                  -1e-300,
                                  123456.785,
                                  9.995,
                                  0.5,
                                  1.5,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    std::mt19937_64 random(3);
    for (int n = 0; n < 2000; ++n) {
        // Money-like values and their exact binary halves.
        values.push_back(static_cast<double>(static_cast<long long>(random() % 2000001) - 1000000) /
                         (n % 2 ? 100.0 : 8.0));
    }
    for (const double value : values) {
        for (int decimals = 0; decimals <= 8; ++decimals) {
            ASSERT_EQ(format_fixed(value, decimals), printf_of("%.*f", decimals, value))
                << value << " " << decimals;
        }
        const std::string printed = printf_of("%+.*f", 2, value);
        ASSERT_EQ(format_signed(value), printed == "-0.00" ? "+0.00" : printed) << value;
    }
}

// A seed's ids must stay what they were: a replay of the same request writes the same records.
TEST(Formatting, RecordIdsAreTheFirstTwelveHexDigitsOfADraw) {
    SeededRandomSource ids(11), draws(11);
    for (int n = 0; n < 100; ++n) {
        char buf[17];
        std::snprintf(buf, sizeof buf, "%016llx",
                      static_cast<unsigned long long>(draws.next_u64()));
        ASSERT_EQ(ids.record_id(), std::string(buf, 12));
    }
}

TEST(Parsing, WholeNumbersAndRealsTakeTheWholeText) {
    EXPECT_EQ(parse_whole_number(" 42 "), 42);
    EXPECT_EQ(parse_whole_number("-7"), -7);
    EXPECT_EQ(parse_whole_number("+7"), 7);
    EXPECT_FALSE(parse_whole_number("4.2"));
    EXPECT_FALSE(parse_whole_number("abc"));
    EXPECT_FALSE(parse_whole_number(""));
    EXPECT_FALSE(parse_whole_number("99999999999999999999"));
    EXPECT_EQ(parse_real("2.5"), 2.5);
    EXPECT_EQ(parse_real(" -1e2"), -100.0);
    EXPECT_FALSE(parse_real("1,5"));
    EXPECT_EQ(parse_real("+2.5"), 2.5);
    for (const char* text : {"+-5", "++5", "-+5", "+", "--5"})
        EXPECT_FALSE(parse_real(text)) << text;
}

TEST(Text, CountsAndCutsCodePointsNotBytes) {
    const std::string message = "已投注：期号12345，金额6.00元";
    EXPECT_EQ(utf8_length(message), 19u);
    EXPECT_EQ(utf8_prefix(message, 3), "已投注");
    EXPECT_EQ(utf8_prefix("ab", 10), "ab");
    EXPECT_EQ(utf8_prefix("", 3), "");
    // An invalid byte counts as one character and is never split further.
    EXPECT_EQ(utf8_length("a\xff"
                          "b"),
              3u);
    EXPECT_TRUE(is_valid_utf8(message));
    EXPECT_FALSE(is_valid_utf8("\xe4\xb8"));
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));  // overlong
    EXPECT_EQ(utf8_lossy(message), message);
    EXPECT_EQ(utf8_lossy("a\xff"
                         "b\xe4\xb8"),
              "a\uFFFDb\uFFFD\uFFFD");
}

TEST(Text, TrimRemovesUnicodeWhiteSpace) {
    EXPECT_EQ(trim("  x y \t\n"), "x y");
    EXPECT_EQ(trim("\u3000密码\u00a0"), "密码");
    EXPECT_EQ(trim("\u2003"), "");
    EXPECT_EQ(trim("中"), "中");
    EXPECT_EQ(to_upper_ascii("xyft"), "XYFT");
    EXPECT_EQ(to_lower_ascii(" AI "), " ai ");
}

TEST(Text, ContainsAndCaseBlindEquality) {
    EXPECT_TRUE(contains("无法获取平台期号（401）", "401"));
    EXPECT_FALSE(contains("abc", "abd"));
    EXPECT_TRUE(contains_any("已封盘", {"期间结束", "已封盘"}));
    EXPECT_FALSE(contains_any("等待", {}));
    EXPECT_TRUE(iequals_ascii("Content-Type", "content-TYPE"));
    EXPECT_FALSE(iequals_ascii("Accept", "Accept-Language"));
}
