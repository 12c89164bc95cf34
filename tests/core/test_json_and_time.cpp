/*
 * Checks the JSON helpers and the local time functions on which stored files depend. The JSON
 * tests go from parsing through conversion and comparison to dumping, where the library's own
 * output serves as the reference. The time tests send instants to text and back, across a year of
 * daylight-saving switches as well. Bad input is expected to come back as an empty result, not as
 * an exception.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json_value.hpp"
#include "core/os/environment.hpp"
#include "support/platform.hpp"

using namespace zelmoro::core;

TEST(JsonText, ValuesAsText) {
    EXPECT_EQ(json_as_text(Json("abc")), "abc");
    EXPECT_EQ(json_as_text(Json(12)), "12");
    EXPECT_EQ(json_as_text(Json(1.0)), "1.0");
    EXPECT_EQ(json_as_text(Json(2.5)), "2.5");
    EXPECT_EQ(json_as_text(Json::parse("[1,\"中\"]")), "[1,\"中\"]");
}

TEST(JsonTruth, AsAPageScriptReadsIt) {
    // Empty lists and objects count as false along with zero and empty text. What a container
    // holds does not matter: `[0]` is true, and so is the text "0".
    for (const char* falsy : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) {
        EXPECT_FALSE(json_truthy(*parse_json(falsy))) << falsy;
    }
    for (const char* truthy : {"true", "1", "-0.5", "\"0\"", "[0]", "{\"a\": null}"}) {
        EXPECT_TRUE(json_truthy(*parse_json(truthy))) << truthy;
    }
}

TEST(JsonConversions, WholeAndRealFromNumbersAndText) {
    // Numbers are cut towards zero, so -7.9 gives -7 and not -8. Text is stricter: "1.5" gives
    // nothing, though the number 1.5 could be cut. 1e300 fits no integer type, so it must be
    // refused before any cast.
    EXPECT_EQ(json_to_whole(Json(7.9)), 7);
    EXPECT_EQ(json_to_whole(Json(-7.9)), -7);
    EXPECT_EQ(json_to_whole(Json("12")), 12);
    EXPECT_FALSE(json_to_whole(Json("1.5")));
    EXPECT_FALSE(json_to_whole(Json(nullptr)));
    EXPECT_FALSE(json_to_whole(Json(1e300)));
    EXPECT_EQ(json_to_real(Json("2.5")), 2.5);
    EXPECT_EQ(json_to_real(Json(3)), 3.0);
    EXPECT_FALSE(json_to_real(Json::array()));
}

TEST(JsonParse, RefusesGarbageAndDeepNestingWithoutThrowing) {
    EXPECT_FALSE(parse_json(""));
    EXPECT_FALSE(parse_json("[1,2"));
    EXPECT_FALSE(parse_json("\xff\xfe"));
    // These brackets balance, so only a depth limit can refuse them; without one, a recursive
    // reader could exhaust the stack. 100 levels must still pass.
    EXPECT_FALSE(parse_json(std::string(100000, '[') + std::string(100000, ']')));
    EXPECT_TRUE(parse_json(std::string(100, '[') + std::string(100, ']')));
    // Brackets inside strings do not count as nesting.
    EXPECT_TRUE(parse_json("[\"" + std::string(1000, '[') + "\"]"));
    // An escaped quote does not end the string; an escaped backslash before one does.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    EXPECT_TRUE(parse_json(R"(["a\")" + deep + R"("])"));
    EXPECT_FALSE(parse_json(R"(["a\\", )" + deep + "]"));
    // Four backslashes are two escaped ones, so the quote closes the string and the 600 brackets
    // count as real nesting. The whole run of backslashes decides, not just the one before the
    // quote.
    EXPECT_FALSE(parse_json(R"(["a\\\\", )" + deep + "]"));
}

TEST(JsonEquality, KeyOrderAndNumberFormDoNotMatter) {
    EXPECT_TRUE(json_values_equal(Json::parse(R"({"a":2,"b":[1,2.0]})"),
                                  Json::parse(R"({"b":[1.0,2],"a":2.0})")));
    // A whole number and a real are equal only when their values are, so 2 matches 2.0 but not
    // 2.5. List order counts, unlike key order, and the text "2" never equals the number 2.
    EXPECT_FALSE(json_values_equal(Json::parse(R"({"a":2})"), Json::parse(R"({"a":2.5})")));
    EXPECT_FALSE(json_values_equal(Json::parse(R"({"a":2})"), Json::parse(R"({"a":2,"b":1})")));
    EXPECT_FALSE(json_values_equal(Json::parse(R"([1,2])"), Json::parse(R"([2,1])")));
    EXPECT_FALSE(json_values_equal(Json::parse(R"("2")"), Json::parse(R"(2)")));
}

TEST(JsonDump, IndentTwoAndChineseUnescaped) {
    Json obj = Json::object();
    obj["status"] = "中奖";
    obj["amount"] = 2.0;
    EXPECT_EQ(dump_json_pretty(obj), "{\n  \"status\": \"中奖\",\n  \"amount\": 2.0\n}");
    // A lone 0xff is not valid UTF-8, and the library's default dump throws on it. One damaged
    // text must not stop a whole file from being written.
    obj["bad"] = std::string("\xff");
    EXPECT_NO_THROW(dump_json_pretty(obj));
}

// The quick path for plain text must write what the library writes, whatever the text holds.
TEST(JsonDump, SameBytesAsTheLibrary) {
    // The reference output: indent of two, non-ASCII characters left as they are, and invalid
    // bytes replaced instead of throwing. Changing any of these arguments changes what the quick
    // path has to match.
    const auto library = [](const Json& v) {
        return v.dump(2, ' ', false, Json::error_handler_t::replace);
    };
    // Well-formed and malformed UTF-8 stand side by side, because a quick path that passes a bad
    // sequence through would differ from the library, which replaces it. The text with a zero byte
    // needs its length given, or it would end at that byte.
    const std::vector<std::string> texts = {
        "",
        "plain",
        "中奖 · 第1/3期",
        "quote\" back\\ slash",
        "\b\f\n\r\t",
        "\x01\x1f\x7f",
        std::string("nul\0in", 6),
        "\xc3\xa9 \xf0\x9f\x8e\xb2",
        "\x80",
        "\xc0\xaf",
        "\xc2",
        "\xe0\x9f\x80",
        "\xed\xa0\x80",
        "\xed\x9f\xbf",
        "\xef\xbf\xbf",
        "\xf0\x8f\xbf\xbf",
        "\xf4\x8f\xbf\xbf",
        "\xf4\x90\x80\x80",
        "\xf5\x80\x80\x80",
        "\xe4\xb8",
        "a\xe4\xb8\xad"
        "b\xff",
    };
    // JSON has no form for NaN or infinity, and the library writes them as null. Negative zero
    // must keep its sign, and the extremes show whether the shortest digits are written the same
    // way.
    const std::vector<double> reals = {0.0,
                                       -0.0,
                                       1.0,
                                       0.1,
                                       -2.5,
                                       1e21,
                                       1e-7,
                                       123456789.125,
                                       std::numeric_limits<double>::max(),
                                       std::numeric_limits<double>::denorm_min(),
                                       std::numeric_limits<double>::quiet_NaN(),
                                       -std::numeric_limits<double>::infinity()};
    Json doc = Json::array();
    for (const auto& text : texts) {
        EXPECT_EQ(dump_json_pretty(Json(text)), library(Json(text))) << text;
        // The text becomes both key and value of a one-entry object, so escaping of keys is
        // compared too once the whole document is dumped.
        doc.push_back({{text, text}});
    }
    for (const double real : reals) {
        EXPECT_EQ(dump_json_pretty(Json(real)), library(Json(real))) << real;
        doc.push_back(real);
    }
    // The limits of the signed and unsigned 64-bit types are included because the largest unsigned
    // value does not fit the signed type. Empty containers sit inside others to check that they
    // are written without inner line breaks.
    doc.push_back({{"whole",
                    {0, -1, std::numeric_limits<std::int64_t>::min(),
                     std::numeric_limits<std::uint64_t>::max()}},
                   {"empty", {{"object", Json::object()}, {"array", Json::array()}}},
                   {"flags", {true, false, nullptr}},
                   {"nested", {{"a", {{"b", {1, {{"c", "d"}}}}}}}}});
    EXPECT_EQ(dump_json_pretty(doc), library(doc));
    // Random bytes, mostly from the edges of the UTF-8 ranges.
    const std::vector<unsigned char> bytes = {0x00, 0x1f, 0x20, '"',  '\\', 'a',  0x7f, 0x80,
                                              0x9f, 0xa0, 0xbf, 0xc0, 0xc2, 0xdf, 0xe0, 0xe4,
                                              0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
    // The fixed seed repeats the same 5000 texts of 0 to 7 bytes on each run, so the `n` in a
    // failure message leads back to the same text.
    std::mt19937 random(7);
    for (int n = 0; n < 5000; ++n) {
        std::string text;
        for (int length = static_cast<int>(random() % 8); length > 0; --length) {
            text += static_cast<char>(bytes[random() % bytes.size()]);
        }
        ASSERT_EQ(dump_json_pretty(Json(text)), library(Json(text))) << n;
    }
}

TEST(LocalTime, StrictParseAndRoundTrip) {
    const auto t = parse_local_time("2026-12-15 23:59:58");
    ASSERT_TRUE(t);
    EXPECT_EQ(format_local_time(*t), "2026-12-15 23:59:58");
    EXPECT_EQ(format_day(local_day(*t)), "2026-12-15");
    // The form is exact: no "T", no trailing space, no single-digit month, no hour 24 and no 30
    // February. Well-formed times outside the supported years are refused as well, such as the
    // first second of 2200.
    for (const char* bad : {"", "2026-12-15", "2026-12-15T23:59:58", "2026-02-30 10:00:00",
                            "2026-12-15 24:00:00", "2026-12-15 23:59:58 ", "2026-1-15 23:59:58",
                            "abcd-12-15 23:59:58", "9999-12-31 23:59:59", "2200-01-01 00:00:00",
                            "0000-01-01 00:00:00", "1969-12-31 23:59:59"}) {
        EXPECT_FALSE(parse_local_time(bad)) << bad;
    }
    for (const char* edge : {"1970-01-02 00:00:00", "2199-12-31 23:59:59"}) {
        ASSERT_TRUE(parse_local_time(edge)) << edge;
        EXPECT_EQ(format_local_time(*parse_local_time(edge)), edge);
    }
    EXPECT_TRUE(parse_day("2024-02-29"));
    EXPECT_FALSE(parse_day("2023-02-29"));
}

// Every instant of a year, in zones with daylight-saving switches (one of half an hour), reads
// back from its local text; an hour the switch repeats may read as either of its instants.
TEST(LocalTime, ReadsBackThroughDaylightSavingSwitches) {
    SKIP_ON_WINDOWS("zone names in TZ (Windows' C runtime knows only fixed offsets there)");
    // TZ belongs to the whole process, so its value is kept and put back for the tests that run
    // after this one.
    const auto kept = os::get_env("TZ");
    for (const char* zone :
         {"Europe/Berlin", "America/Santiago", "Australia/Lord_Howe", "Asia/Shanghai"}) {
        os::set_env("TZ", zone);
        ::tzset();
        const auto start = *parse_day("2026-01-01");
        // Steps of 17 minutes share no factor with 60, so the samples wander over all minutes of
        // the hour instead of hitting the same few near each switch.
        for (auto t = std::chrono::system_clock::time_point(std::chrono::sys_days(start));
             t < std::chrono::sys_days(start) + std::chrono::days(366);
             t += std::chrono::minutes(17)) {
            const std::string text = format_local_time(t);
            const auto read = parse_local_time(text);
            ASSERT_TRUE(read) << zone << " " << text;
            ASSERT_EQ(format_local_time(*read), text) << zone;
            // When clocks go back, one local text stands for two instants and parsing can return
            // only one of them. The text must still match exactly, while the instants may differ
            // by the length of the switch, at most an hour.
            if (*read != t) {
                const auto apart = *read > t ? *read - t : t - *read;
                EXPECT_LE(apart, std::chrono::hours(1)) << zone << " " << text;
            }
        }
    }
    // An unset TZ is removed again and not set to empty text, since the two can select different
    // zones. `tzset` then makes the C runtime read the restored value.
    if (kept) {
        os::set_env("TZ", *kept);
    } else {
        os::unset_env("TZ");
    }
    ::tzset();
}

TEST(ManualClockTest, StandsStillUntilMoved) {
    ManualClock clock(*parse_local_time("2026-12-15 10:00:00"));
    EXPECT_EQ(format_local_time(clock.now()), "2026-12-15 10:00:00");
    clock.advance(std::chrono::seconds(61));
    EXPECT_EQ(format_local_time(clock.now()), "2026-12-15 10:01:01");
}
