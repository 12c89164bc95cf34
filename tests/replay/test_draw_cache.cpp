/*
 * Checks the day cache of draws through a counting fetcher: whether a call to day_draws() was
 * answered from the kept file shows in whether the count moved. The test first lets the cache
 * fetch and keep a day, then overwrites that day's file with one text after another and reads it
 * again. A text is either read as exactly one known draw without a fetch, or rejected as a whole
 * and replaced by the fetched list.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "replay/draw_cache.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::replay {
namespace {

// A day before the cache's clock, which stands at noon on 2026-03-02.
const core::Day DAY = *core::parse_day("2026-03-01");

// dir is declared before cache because cache is built from its path. The fetcher captures this, so
// a Cache must stay where it was made: a copy's fetcher would still count in the first object.
struct Cache {
    testing::TempDir dir;
    int fetches = 0;
    DrawCache cache{
        dir.path(),
        [this](const std::string&, core::Day) {
            // The list is handed over newest first, while the test expects issue 202603010001 at
            // the front of what day_draws() returns.
            ++fetches;
            return std::vector<core::DrawRecord>{
                {"202603010002", "2026-03-01 00:01:00", {2, 1}, "2,1"},
                {"202603010001", "2026-03-01 00:00:00", {1, 2}, "1,2"}};
        },
        std::make_shared<core::ManualClock>(*core::parse_local_time("2026-03-02 12:00:00"))};
};

// A kept day reads back as it was fetched; a file the cache did not write as a list of draws
// (a misfit anywhere in it) is fetched again, never half read.
TEST(DrawCache, ReadsBackItsOwnListAndFetchesAgainForAnythingElse) {
    Cache c;
    const auto fetched = c.cache.day_draws("10037", DAY);
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_EQ(fetched.front().issue, "202603010001");
    EXPECT_EQ(c.cache.day_draws("10037", DAY), fetched);
    EXPECT_EQ(c.fetches, 1);

    // The members that stay the same in many cases, without numbers, so that each text can append
    // its own.
    const std::string draw = R"("issue":"9","open_time":"t","raw_code":"r")";
    const auto read_as = [](std::vector<int> numbers, std::string raw_code = "r") {
        return std::optional<core::DrawRecord>(
            core::DrawRecord{"9", "t", std::move(numbers), std::move(raw_code)});
    };
    struct Case {
        std::string text;
        std::optional<core::DrawRecord> read;  // absent: fetched again
    };
    // Among the misfits are a bad element after a good draw, text after the closing bracket, a
    // missing bracket and a byte that is not UTF-8. Numbers convert as the library does it: 2.9
    // reads as 2 and true as 1, but null or a string is a misfit.
    const std::vector<Case> cases = {
        // In the cache's own form, and in others the library reads.
        {R"([{"issue":"9","open_time":"t","numbers":[3,-4,0],"raw_code":"r"}])",
         read_as({3, -4, 0})},
        {R"([{"issue":"9","open_time":"t","numbers":[],"raw_code":"冠"}])", read_as({}, "冠")},
        {R"([{"issue":"9","open_time":"t","numbers":[1],"raw_code":"\u0072"}] )", read_as({1})},
        {"[{" + draw + R"(,"numbers":[3,4]}])", read_as({3, 4})},
        // Members it does not use are passed over whole; a repeated one counts once, the last.
        {"[{" + draw + R"(,"numbers":[1],"more":{"a":[1,{"b":null}],"c":true},"numbers":[5]}])",
         read_as({5})},
        {"[{" + draw + R"(,"numbers":[2.9,true]}])", read_as({2, 1})},
        {R"([{"issue":"9","open_time":"t","numbers":[01],"raw_code":"r"}])", std::nullopt},
        {R"([{"issue":"9","open_time":"t","numbers":[1],"raw_code":"r"},])", std::nullopt},
        {"[]", std::nullopt},
        {"{}", std::nullopt},
        {"[1]", std::nullopt},
        {"[[{" + draw + R"(,"numbers":[1]}]])", std::nullopt},
        {R"([{"issue":"9","open_time":"t","numbers":[1]}])", std::nullopt},
        {R"([{"issue":9,"open_time":"t","raw_code":"r","numbers":[1]}])", std::nullopt},
        {"[{" + draw + R"(,"numbers":null}])", std::nullopt},
        {"[{" + draw + R"(,"numbers":[null]}])", std::nullopt},
        {"[{" + draw + R"(,"numbers":["1"]}])", std::nullopt},
        {"[{" + draw + R"(,"numbers":[[1]]}])", std::nullopt},
        {"[{" + draw + R"(,"numbers":[1]},2])", std::nullopt},
        {"[{" + draw + R"(,"numbers":[1]}] x)", std::nullopt},
        {"[{" + draw + R"(,"numbers":[1]})", std::nullopt},
        {"[{\"issue\":\"\xff\",\"open_time\":\"t\",\"raw_code\":\"r\",\"numbers\":[1]}]",
         std::nullopt},
    };
    for (const auto& each : cases) {
        // Each case writes the whole file anew, so what an earlier case left there does not
        // matter.
        ASSERT_TRUE(core::write_file_atomically(c.cache.day_file("10037", DAY), each.text).ok());
        // The count runs on across cases, so it is compared with its value just before the read.
        const int before = c.fetches;
        const auto read = c.cache.day_draws("10037", DAY);
        if (each.read) {
            EXPECT_EQ(read, std::vector<core::DrawRecord>{*each.read}) << each.text;
            EXPECT_EQ(c.fetches, before) << each.text;
        } else {
            // The full two-draw list has to come back, with nothing from the misfit file mixed in.
            EXPECT_EQ(read, fetched) << each.text;
            EXPECT_EQ(c.fetches, before + 1) << each.text;
        }
    }
}

}  // namespace
}  // namespace zelmoro::replay
