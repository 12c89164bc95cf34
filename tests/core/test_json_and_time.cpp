#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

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
    for (const char* falsy : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) {
        EXPECT_FALSE(json_truthy(*parse_json(falsy))) << falsy;
    }
    for (const char* truthy : {"true", "1", "-0.5", "\"0\"", "[0]", "{\"a\": null}"}) {
        EXPECT_TRUE(json_truthy(*parse_json(truthy))) << truthy;
    }
}

TEST(JsonConversions, WholeAndRealFromNumbersAndText) {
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
    EXPECT_FALSE(parse_json(std::string(100000, '[') + std::string(100000, ']')));
    EXPECT_TRUE(parse_json(std::string(100, '[') + std::string(100, ']')));
    // Brackets inside strings do not count as nesting.
    EXPECT_TRUE(parse_json("[\"" + std::string(1000, '[') + "\"]"));
    // An escaped quote does not end the string; an escaped backslash before one does.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    EXPECT_TRUE(parse_json(R"(["a\")" + deep + R"("])"));
    EXPECT_FALSE(parse_json(R"(["a\\", )" + deep + "]"));
    EXPECT_FALSE(parse_json(R"(["a\\\\", )" + deep + "]"));
}

TEST(JsonEquality, KeyOrderAndNumberFormDoNotMatter) {
    EXPECT_TRUE(json_values_equal(Json::parse(R"({"a":2,"b":[1,2.0]})"),
                                  Json::parse(R"({"b":[1.0,2],"a":2.0})")));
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
    obj["bad"] = std::string("\xff");
    EXPECT_NO_THROW(dump_json_pretty(obj));
}

TEST(LocalTime, StrictParseAndRoundTrip) {
    const auto t = parse_local_time("2026-12-15 23:59:58");
    ASSERT_TRUE(t);
    EXPECT_EQ(format_local_time(*t), "2026-12-15 23:59:58");
    EXPECT_EQ(format_day(local_day(*t)), "2026-12-15");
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
    const auto kept = os::get_env("TZ");
    for (const char* zone :
         {"Europe/Berlin", "America/Santiago", "Australia/Lord_Howe", "Asia/Shanghai"}) {
        os::set_env("TZ", zone);
        ::tzset();
        const auto start = *parse_day("2026-01-01");
        for (auto t = std::chrono::system_clock::time_point(std::chrono::sys_days(start));
             t < std::chrono::sys_days(start) + std::chrono::days(366);
             t += std::chrono::minutes(17)) {
            const std::string text = format_local_time(t);
            const auto read = parse_local_time(text);
            ASSERT_TRUE(read) << zone << " " << text;
            ASSERT_EQ(format_local_time(*read), text) << zone;
            if (*read != t) {
                const auto apart = *read > t ? *read - t : t - *read;
                EXPECT_LE(apart, std::chrono::hours(1)) << zone << " " << text;
            }
        }
    }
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
