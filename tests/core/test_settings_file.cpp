/*
 * Checks how settings travel between config.json and AppSettings: what loading accepts, adjusts or
 * replaces with a default, and what saving writes, protects or refuses. The usual path is to put
 * raw text in the sandbox's file, call load_settings, compare fields, then save and look at the
 * raw file again. Neither load_settings nor save_settings is given a path, so both depend on the
 * sandbox the fixture sets up beforehand. Loading hands back settings even for an unreadable file,
 * while saving returns a result that tells whether it worked. Several tests therefore also check
 * that the bytes on disk stay as they were when something goes wrong.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/files.hpp"
#include "core/secret_protection.hpp"
#include "core/settings_file.hpp"
#include "core_fixtures.hpp"

using namespace zelmoro::core;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture, and with it a new sandbox, for each test, so no test sees
// another's files. Within one test, each load overwrites the same config.json.
class SettingsFile : public ::testing::Test {
protected:
    AppSandbox sandbox;
    fs::path config() const { return sandbox.root.path() / "config.json"; }
    // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper, not the
    // test that called it.
    void write_config(const std::string& text) const {
        ASSERT_TRUE(write_file_atomically(config(), text).ok());
    }
    AppSettings load(const std::string& text) {
        write_config(text);
        return load_settings();
    }
    // Parses the file itself instead of calling load_settings, so a test sees what was really
    // written, before defaults and adjustments could hide a difference.
    Json saved_json() const { return Json::parse(*read_file(config())); }
};

}  // namespace

TEST_F(SettingsFile, FirstRunWithoutFilesGivesDefaultsAndWritesNothing) {
    EXPECT_EQ(load_settings(), AppSettings{});
    // Loading alone must not create the file; with no example to copy, the defaults exist in
    // memory.
    EXPECT_FALSE(fs::exists(config()));
}

TEST_F(SettingsFile, FirstRunCopiesTheExampleTextExactly) {
    // The uneven blanks are deliberate: a copy made by parsing and writing the JSON again would
    // lose them and fail the last comparison.
    const std::string example = "{\"bet_code_count\": 4,   \"lot_code\": \"10010\"}\n";
    ASSERT_TRUE(write_file_atomically(sandbox.root.path() / "config.example.json", example).ok());
    const auto s = load_settings();
    EXPECT_EQ(s.bet_code_count, 4);
    EXPECT_EQ(s.lot_code, "10010");
    EXPECT_EQ(read_file(config()), example);
}

TEST_F(SettingsFile, ShippedExamplePointsAtTheSandboxWorld) {
    const auto shipped = read_file(fs::path(ZELMORO_SOURCE_DIR) / "assets/config.example.json");
    ASSERT_TRUE(shipped);
    // A fresh machine works at once: the sandbox world's addresses and no proxy.
    AppSettings expected;
    expected.member_site_url = "http://127.0.0.1:18732";
    expected.bet_site_url = "http://127.0.0.1:18733";
    expected.platform_proxy = "";
    // The whole struct is compared, so apart from the three fields set above, whatever the shipped
    // example says must agree with the built-in defaults.
    EXPECT_EQ(load(*shipped), expected);
}

TEST_F(SettingsFile, ClampsAndNormalisation) {
    // Each case is a file text and a check; the lambdas capture nothing, so they convert to plain
    // function pointers. The bet_codes cases show an older list standing in for bet_code_count by
    // its length: three codes give 3, twelve are capped at 10, an empty list gives 3, and a
    // bet_code_count in the same file wins over the list.
    struct Case {
        const char* json;
        void (*check)(const AppSettings&);
    } cases[] = {
        {R"({"martingale_amounts": [1.5, 2.5, 3.7]})",
         [](const AppSettings& s) {
             // Stakes become whole numbers with halves going to the even neighbour: 1.5 and 2.5
             // both give 2, and 3.7 gives 4.
             EXPECT_EQ(s.martingale_amounts, (std::vector<double>{2, 2, 4}));
         }},
        {R"({"martingale_amounts": []})",
         [](const AppSettings& s) {
             EXPECT_EQ(s.martingale_amounts, AppSettings{}.martingale_amounts);
         }},
        // A stake of nothing or less never reaches a bet.
        {R"({"martingale_amounts": [1, -2, 4]})",
         [](const AppSettings& s) {
             // One bad stake discards the whole ladder. Dropping just that entry would shift the
             // later steps.
             EXPECT_EQ(s.martingale_amounts, AppSettings{}.martingale_amounts);
         }},
        {R"({"martingale_amounts": [0.4, 2]})",
         [](const AppSettings& s) {
             // 0.4 is above zero but rounds to 0, so the check has to hold for the rounded stake.
             EXPECT_EQ(s.martingale_amounts, AppSettings{}.martingale_amounts);
         }},
        // Past 2^53 a stake is no longer a whole number a double holds, and 1e308 would be
        // written as the most negative whole number.
        {R"({"martingale_amounts": [1, 2, 1e308, 8]})",
         [](const AppSettings& s) {
             EXPECT_EQ(s.martingale_amounts, AppSettings{}.martingale_amounts);
         }},
        {R"({"martingale_amounts": [1, 9.2e18]})",
         [](const AppSettings& s) {
             // 9.2e18 would still fit a signed 64-bit integer, so this case shows that the limit
             // is the lower 2^53.
             EXPECT_EQ(s.martingale_amounts, AppSettings{}.martingale_amounts);
         }},
        {R"({"martingale_amounts": [1, 9007199254740992]})",
         [](const AppSettings& s) {
             // Exactly 2^53 is still accepted; the limit itself belongs to the allowed range.
             EXPECT_EQ(s.martingale_amounts, (std::vector<double>{1, MAX_LADDER_STAKE}));
         }},
        {R"({"martingale_amounts": null})",
         [](const AppSettings& s) { EXPECT_EQ(s.martingale_amounts.size(), 5u); }},
        {R"({"loss_limit": -150})", [](const AppSettings& s) { EXPECT_EQ(s.loss_limit, 150.0); }},
        {R"({"bet_codes": [1, 5, 9]})",
         [](const AppSettings& s) { EXPECT_EQ(s.bet_code_count, 3); }},
        {R"({"bet_codes": [1,2,3,4,5,6,7,8,9,10,1,2]})",
         [](const AppSettings& s) { EXPECT_EQ(s.bet_code_count, 10); }},
        {R"({"bet_codes": [1, 2]})", [](const AppSettings& s) { EXPECT_EQ(s.bet_code_count, 2); }},
        {R"({"bet_codes": []})", [](const AppSettings& s) { EXPECT_EQ(s.bet_code_count, 3); }},
        {R"({"bet_codes": [1, 2], "bet_code_count": 5})",
         [](const AppSettings& s) { EXPECT_EQ(s.bet_code_count, 5); }},
        {R"({"bet_code_count": 0})", [](const AppSettings& s) { EXPECT_EQ(s.bet_code_count, 1); }},
        {R"({"bet_code_count": "7"})",
         [](const AppSettings& s) { EXPECT_EQ(s.bet_code_count, 7); }},
        {R"({"ai_plan_periods": 25, "ai_plan_code_count": -3})",
         [](const AppSettings& s) {
             // Out-of-range counts move to the nearest bound, so 25 becomes 10 and -3 becomes 1.
             EXPECT_EQ(s.ai_plan_periods, 10);
             EXPECT_EQ(s.ai_plan_code_count, 1);
         }},
        {R"({"lot_code": "10010", "bet_position": 8})",
         [](const AppSettings& s) {
             // The bounds of a position depend on the lottery: for this one, 8 comes down to 5.
             // The platform's id is missing from the file and is filled in to match lot_code.
             EXPECT_EQ(s.bet_position, 5);
             EXPECT_EQ(s.platform_lottery_id, "AULUCKY5");
         }},
        {R"({"lot_code": 10010})", [](const AppSettings& s) { EXPECT_EQ(s.lot_code, "10010"); }},
        {R"({"lot_code": "55555"})", [](const AppSettings& s) { EXPECT_EQ(s.lot_code, "10037"); }},
        {R"({"lot_code": "10057", "platform_lottery_id": " PK10JSC "})",
         [](const AppSettings& s) { EXPECT_EQ(s.platform_lottery_id, "PK10JSC"); }},
        {R"({"lot_code": "10057", "expert_plan": "plan7"})",
         [](const AppSettings& s) { EXPECT_EQ(s.expert_plan, "plan1"); }},
        {R"({"expert_plan": "  "})",
         [](const AppSettings& s) { EXPECT_EQ(s.expert_plan, "plan1"); }},
        {R"({"bet_strategy": " AI "})",
         [](const AppSettings& s) { EXPECT_EQ(s.bet_strategy, "ai"); }},
        {R"({"platform_proxy": ""})",
         [](const AppSettings& s) { EXPECT_EQ(s.platform_proxy, ""); }},
        {R"({})",
         [](const AppSettings& s) { EXPECT_EQ(s.platform_proxy, "http://127.0.0.1:8800"); }},
        {R"({"member_site_url": " "})",
         [](const AppSettings& s) { EXPECT_EQ(s.member_site_url, MEMBER_SITE_URL()); }},
        {R"({"member_id": null, "expert_history_rows": 40, "poll_interval_ms": 10})",
         [](const AppSettings& s) {
             EXPECT_EQ(s.member_id, 0);
             // Unusual but usable values such as 40 rows or a 10 ms interval are kept as they are.
             EXPECT_EQ(s.expert_history_rows, 40);
             EXPECT_EQ(s.poll_interval_ms, 10);
         }},
        {R"({"poll_interval_ms": 0, "request_timeout": 0})",
         [](const AppSettings& s) {
             // Zero is not raised to some smallest value here; the default takes its place, and
             // the next cases expect the same for negative and enormous numbers.
             EXPECT_EQ(s.poll_interval_ms, 5000);
             EXPECT_EQ(s.request_timeout, 10.0);
         }},
        {R"({"poll_interval_ms": -1, "request_timeout": 1e300})",
         [](const AppSettings& s) {
             EXPECT_EQ(s.poll_interval_ms, 5000);
             EXPECT_EQ(s.request_timeout, 10.0);
         }},
        {R"({"request_timeout": -5})",
         [](const AppSettings& s) { EXPECT_EQ(s.request_timeout, 10.0); }},
        {R"({"request_timeout": 2.5})",
         [](const AppSettings& s) { EXPECT_EQ(s.request_timeout, 2.5); }},
        {R"({"martingale_strategy": "sideways", "bet_mode": "whatever"})",
         [](const AppSettings& s) {
             // Unknown strategy and mode names pass through loading unchanged, unlike an unknown
             // lot_code, which is replaced. Code that uses these two fields must be ready for any
             // text.
             EXPECT_EQ(s.martingale_strategy, "sideways");
             EXPECT_EQ(s.bet_mode, "whatever");
         }},
        // Wrong types fall back to each key's default, the rest is still read.
        {R"({"profit_target": "lots", "bet_position": [2], "request_timeout": {},
             "platform_username": null, "simulate_balance": "500.5", "bet_code_count": 4})",
         [](const AppSettings& s) {
             EXPECT_EQ(s.profit_target, 100.0);
             EXPECT_EQ(s.bet_position, 1);
             EXPECT_EQ(s.request_timeout, 10.0);
             EXPECT_EQ(s.platform_username, "");
             // A number written as text is still read as a number, so this is not one of the wrong
             // types.
             EXPECT_EQ(s.simulate_balance, 500.5);
             EXPECT_EQ(s.bet_code_count, 4);
         }},
    };
    for (const auto& c : cases) {
        // Adds the JSON to any failure message, because the line number alone points into a lambda
        // and not at the input.
        SCOPED_TRACE(c.json);
        c.check(load(c.json));
    }
}

TEST_F(SettingsFile, UnreadableFilesGiveDefaultsAndStayUntouched) {
    // The texts cover an empty file, broken JSON, binary bytes, and valid JSON whose top level is
    // not an object. The text starting with a zero byte needs its length given, or the string
    // would end up empty. The 100000 nested brackets, bare and inside an object, would exhaust the
    // stack of a reader that recurses once per level without a limit.
    const std::string bad_files[] = {
        "",
        "{\"bet_code_count\": 4",
        "\xff\xfe\x00garbage",
        std::string("\x00\x01\x02\x03", 4),
        "[1, 2, 3]",
        "\"text\"",
        std::string(100000, '[') + std::string(100000, ']'),
        "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
    };
    for (const auto& text : bad_files) {
        EXPECT_EQ(load(text), AppSettings{});
        // Loading must leave the bytes alone, so that a user can still repair a file that was
        // merely mistyped.
        EXPECT_EQ(read_file(config()), text);
    }
}

TEST_F(SettingsFile, FileThatReadAsDefaultsIsKeptOnceBeforeTheSaveReplacesIt) {
    const std::string bad_files[] = {
        "{\"bet_code_count\": 4,",
        "[1, 2, 3]",
        std::string("\x00\xff", 2),
    };
    // Removes the copies of the previous round, so the count of one below belongs to the current
    // text alone.
    const auto forget_kept = [&] {
        for (const auto& [name, content] : kept_copies(config())) {
            fs::remove(sandbox.root.path() / name);
        }
    };
    for (const auto& text : bad_files) {
        forget_kept();
        AppSettings settings = load(text);
        settings.bet_code_count = 5;
        ASSERT_TRUE(save_settings(settings).ok());
        // By the second save the file is readable again, so no further copy may appear; the size
        // check below would find two.
        ASSERT_TRUE(save_settings(settings).ok());
        const auto kept = kept_copies(config());
        ASSERT_EQ(kept.size(), 1u) << text;
        // The copy holds the damaged text byte for byte, not a cleaned-up form of it.
        EXPECT_EQ(kept.begin()->second, text);
        EXPECT_EQ(load_settings().bet_code_count, 5);
    }
    // An empty file holds nothing to keep.
    forget_kept();
    load("");
    ASSERT_TRUE(save_settings(AppSettings{}).ok());
    EXPECT_TRUE(kept_copies(config()).empty());
}

TEST_F(SettingsFile, HugeFileIsReadWithoutTrouble) {
    // 50 << 20 is 52,428,800, so the unknown padding key alone takes 50 MiB; the key before it
    // must still be read.
    std::string big =
        "{\"bet_code_count\": 6, \"padding\": \"" + std::string(50 << 20, 'x') + "\"}";
    EXPECT_EQ(load(big).bet_code_count, 6);
}

TEST_F(SettingsFile, SaveWritesTheTableKeysInOrderThenTheGuardsAndNotices) {
    AppSettings s;
    // Set directly on the struct, so no load has rounded them: saving has to do it itself, giving
    // 1, 2 and 4, with 2.5 and 3.5 each going to the even neighbour.
    s.martingale_amounts = {1.4, 2.5, 3.5};
    s.platform_username = "玩家一";
    ASSERT_TRUE(save_settings(s).ok());
    const auto text = *read_file(config());
    EXPECT_NE(text.find("\"platform_username\": \"玩家一\""), std::string::npos);
    EXPECT_NE(text.find("\n  \"bet_site_url\""), std::string::npos);
    const Json saved = saved_json();
    std::vector<std::string> keys;
    // Collects the keys in the order the parsed document yields them. The 41 are 29 table keys,
    // indexes 0 to 28, followed by the 12 guard and notice keys listed below; a new setting
    // changes the count and perhaps these indexes.
    for (auto it = saved.begin(); it != saved.end(); ++it) keys.push_back(it.key());
    ASSERT_EQ(keys.size(), 41u);
    EXPECT_EQ(keys.front(), "bet_site_url");
    EXPECT_EQ(keys[4], "martingale_amounts");
    EXPECT_EQ(keys[28], "member_nickname");
    EXPECT_EQ(
        std::vector<std::string>(keys.begin() + 29, keys.end()),
        (std::vector<std::string>{"guard_loss_streak", "guard_stake_cap", "guard_drawdown",
                                  "guard_cooldown_minutes", "notify_channel", "notify_url",
                                  "notify_secret", "notify_run", "notify_alarms", "notify_summary",
                                  "notify_summary_time", "notify_real_bets"}));
    EXPECT_EQ(saved["martingale_amounts"], Json::parse("[1, 2, 4]"));
    // An amount of money stays a floating-point number in the file even when its value is whole.
    EXPECT_TRUE(saved["profit_target"].is_number_float());
    EXPECT_EQ(format_martingale_amounts(s.martingale_amounts), "1,2,4");
}

TEST_F(SettingsFile, OldFilesLoadWithTheGuardsOffAndSaveBackWithTheirKeys) {
    const auto shipped = read_file(fs::path(ZELMORO_SOURCE_DIR) / "assets/config.example.json");
    ASSERT_TRUE(shipped);
    // Guards the premise of the test: once the example gains these keys, it no longer stands for
    // an old file and the checks below would prove nothing.
    ASSERT_EQ(shipped->find("guard_"), std::string::npos) << "the example is of the old shape";
    ASSERT_EQ(shipped->find("notify_"), std::string::npos) << "the example is of the old shape";
    auto s = load(*shipped);
    EXPECT_EQ(s.guard_loss_streak, 0);
    EXPECT_EQ(s.guard_stake_cap, 0);
    EXPECT_EQ(s.guard_drawdown, 0.0);
    EXPECT_EQ(s.guard_cooldown_minutes, 0);
    EXPECT_EQ(s.notify_channel, "off");
    EXPECT_FALSE(s.notify_real_bets);
    ASSERT_TRUE(save_settings(s).ok());
    const Json saved = saved_json();
    EXPECT_EQ(saved["guard_loss_streak"], 0);
    EXPECT_EQ(saved["guard_stake_cap"], 0);
    EXPECT_TRUE(saved["guard_drawdown"].is_number_float());
    EXPECT_EQ(saved["guard_cooldown_minutes"], 0);
    // Every old key keeps its value.
    const Json old = Json::parse(*shipped);
    // Walks the old file's keys, not the saved ones, because the saved file has more of them.
    for (auto it = old.begin(); it != old.end(); ++it) {
        EXPECT_EQ(saved[it.key()], it.value()) << it.key();
    }
    EXPECT_EQ(load_settings(), s);
}

TEST_F(SettingsFile, GuardValuesReadBackAndNegativesTurnThemOff) {
    // The stake cap is given as text on purpose; it must read as the number 8.
    auto s = load(R"({"guard_loss_streak": 5, "guard_stake_cap": "8", "guard_drawdown": 50.5,
                      "guard_cooldown_minutes": 15})");
    EXPECT_EQ(s.guard_loss_streak, 5);
    EXPECT_EQ(s.guard_stake_cap, 8);
    EXPECT_EQ(s.guard_drawdown, 50.5);
    EXPECT_EQ(s.guard_cooldown_minutes, 15);
    // A negative guard becomes 0 and is not made positive, unlike loss_limit, where -150 is read
    // as 150. Text that is no number and null end at 0 too.
    s = load(R"({"guard_loss_streak": -2, "guard_stake_cap": "x", "guard_drawdown": -10,
                 "guard_cooldown_minutes": null})");
    EXPECT_EQ(s.guard_loss_streak, 0);
    EXPECT_EQ(s.guard_stake_cap, 0);
    EXPECT_EQ(s.guard_drawdown, 0.0);
    EXPECT_EQ(s.guard_cooldown_minutes, 0);
}

TEST_F(SettingsFile, MemberSiteAddressIsWrittenExplicitly) {
    const auto s = load(R"({"member_site_url": ""})");
    ASSERT_TRUE(save_settings(s).ok());
    // The blank address was already replaced while loading, so the file now names the address in
    // use instead of an empty text.
    EXPECT_EQ(saved_json()["member_site_url"], MEMBER_SITE_URL());
    // Without settings the built-in address is the answer; with settings their own address is
    // used, freed of blanks at both ends.
    EXPECT_EQ(resolve_member_site_url(nullptr), MEMBER_SITE_URL());
    AppSettings custom;
    custom.member_site_url = " https://member.example ";
    EXPECT_EQ(resolve_member_site_url(&custom), "https://member.example");
}

TEST_F(SettingsFile, ChatKeyIsReadButNeverWritten) {
    auto s = load(R"({"deepseek_api_key": " sk-test-123 "})");
    EXPECT_EQ(s.deepseek_api_key, "sk-test-123");
    ASSERT_TRUE(save_settings(s).ok());
    EXPECT_EQ(saved_json()["deepseek_api_key"], "");
    // Searches the whole file, so the key cannot have ended up under another name either. Saving
    // thus also removes a key the file held before.
    EXPECT_EQ(read_file(config())->find("sk-test-123"), std::string::npos);
}

TEST_F(SettingsFile, NoticeSettingsReadBackAndBadOnesTakeTheirDefaults) {
    auto s = load(R"({"notify_channel": "dingtalk", "notify_run": false, "notify_alarms": true,
                      "notify_summary": false, "notify_summary_time": "07:30",
                      "notify_real_bets": true})");
    EXPECT_EQ(s.notify_channel, "dingtalk");
    EXPECT_FALSE(s.notify_run);
    EXPECT_FALSE(s.notify_summary);
    EXPECT_EQ(s.notify_summary_time, "07:30");
    EXPECT_TRUE(s.notify_real_bets);
    // In turn: an hour past 23, an hour without its leading zero, a minute past 59, no colon, and
    // letters in place of digits.
    for (const char* bad : {"24:00", "7:30", "07:60", "0730", "ab:cd"}) {
        Json file = Json::object();
        file["notify_summary_time"] = bad;
        // Text is not taken as true, so notices of real bets stay off unless the file holds a real
        // boolean.
        file["notify_real_bets"] = "yes";
        s = load(file.dump());
        EXPECT_EQ(s.notify_summary_time, "23:55") << bad;
        EXPECT_FALSE(s.notify_real_bets);
    }
}

TEST_F(SettingsFile, PlainSecretsAreRewrittenProtected) {
    // Files with secrets in plain text must still load; it is the next save that turns them into
    // protected text.
    auto s = load(R"({"platform_password": "  hunter2-secret  ", "member_token": "tok-abc-987",
                      "notify_url": "https://robot.example/send?access_token=robotkey42",
                      "notify_secret": "SECsign77"})");
    // Blanks at either end belong to the password; signing in with it trimmed would fail.
    EXPECT_EQ(s.platform_password, "  hunter2-secret  ");
    EXPECT_EQ(s.member_token, "tok-abc-987");
    ASSERT_TRUE(save_settings(s).ok());
    const auto text = *read_file(config());
    EXPECT_EQ(text.find("hunter2-secret"), std::string::npos);
    EXPECT_EQ(text.find("tok-abc-987"), std::string::npos);
    // Looks for the token inside the address, so writing even that part of it in plain text would
    // fail.
    EXPECT_EQ(text.find("robotkey42"), std::string::npos);
    EXPECT_EQ(text.find("SECsign77"), std::string::npos);
    for (const char* key : {"platform_password", "member_token", "notify_url", "notify_secret"}) {
        EXPECT_TRUE(is_protected_secret(saved_json()[key].get<std::string>())) << key;
    }
    // Reading the protected texts back must give exactly the originals, the blanks around the
    // password included.
    const auto again = load_settings();
    EXPECT_EQ(again.platform_password, "  hunter2-secret  ");
    EXPECT_EQ(again.member_token, "tok-abc-987");
    EXPECT_EQ(again.notify_url, "https://robot.example/send?access_token=robotkey42");
    EXPECT_EQ(again.notify_secret, "SECsign77");

    const auto key = default_secret_key_path();
    if (zelmoro::testing::ON_WINDOWS) {
        EXPECT_FALSE(fs::exists(key)) << "the data-protection API keeps the key";
    } else {
        ASSERT_TRUE(fs::exists(key));
        // Compared for equality after masking, so any right for group or others, or a missing one
        // for the owner, fails the test.
        EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST_F(SettingsFile, SecretsOfAnotherUserOrDamagedTextReadAsEmpty) {
    const SecretProtector mine;
    const auto own = mine.protect("mine");
    ASSERT_TRUE(own);
    Json file = Json::object();
    // The protected text keeps its prefix and is still treated as protected; the changed ending
    // must then make it read as empty, not as a garbled token.
    file["member_token"] = own->substr(0, own->size() - 4) + "AAAA";
    // Another user is another key file on Linux; Wine opens every blob in every prefix, so
    // there is no other user to be had under Windows here.
    TempDir other_home;
    if (!zelmoro::testing::ON_WINDOWS) {
        // Protected with a key file in another folder, so the text is well formed but does not
        // open with this user's key.
        const auto foreign = SecretProtector(other_home.path() / "secret.key").protect("theirs");
        ASSERT_TRUE(foreign);
        file["platform_password"] = *foreign;
    }
    const auto s = load(file.dump());
    EXPECT_EQ(s.platform_password, "");
    EXPECT_EQ(s.member_token, "");
    // After the prefix comes first something that is not base64, then nothing at all; both give an
    // empty text, not an error.
    EXPECT_EQ(mine.unprotect(std::string(PROTECTED_PREFIX) + "!!notbase64"), "");
    EXPECT_EQ(mine.unprotect(std::string(PROTECTED_PREFIX)), "");
}

TEST_F(SettingsFile, SaveThatFailsMidwayLeavesTheOldFileAndReportsIt) {
    const std::string old = R"({"bet_code_count": 4})";
    write_config(old);
    AppSettings big;
    // 64 KiB against the cap of 4096 bytes below, so the write is sure to start and then fail.
    big.member_nickname = std::string(64 * 1024, 'n');
    {
        SKIP_ON_WINDOWS("file size limits (rlimit) for a write that fails part-way");
        FileSizeLimit limit(4096);  // the write fails part-way, whoever runs the test
        const auto saved = save_settings(big);
        EXPECT_FALSE(saved.ok());
        EXPECT_FALSE(saved.error().empty());
    }
    // The old settings survive because the new text must be complete before it takes their place.
    EXPECT_EQ(read_file(config()), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.root.path()), fs::directory_iterator{}),
              1)
        << "no temporary file is left behind";
}

TEST_F(SettingsFile, SaveIntoAMissingFolderIsReported) {
    // This root lies below config.json, which the next line makes a regular file, so the folder
    // cannot exist. write_config still works, since config() takes its path from the sandbox and
    // not from the variable.
    ScopedEnv root("ZELMORO_APP_ROOT", (sandbox.root.path() / "config.json" / "nested").string());
    write_config("{}");
    EXPECT_FALSE(save_settings(AppSettings{}).ok());
}

TEST_F(SettingsFile, SaveOverAFifoIsRefusedWithoutWaitingOrReplacingIt) {
    SKIP_ON_WINDOWS("FIFOs in the file system");
    ASSERT_TRUE(make_fifo(config()));
    // Opening a FIFO for writing normally waits until someone reads it, and renaming a finished
    // file over it would quietly replace it. Saving therefore has to check the kind of file before
    // doing either.
    const auto saved = save_settings(AppSettings{});
    EXPECT_FALSE(saved.ok());
    EXPECT_NE(saved.error().find("不是普通文件"), std::string::npos) << saved.error();
    EXPECT_EQ(fs::status(config()).type(), fs::file_type::fifo);
}
