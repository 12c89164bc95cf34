#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "replay/replay_runner.hpp"
#include "replay/replay_store.hpp"
#include "replay_world.hpp"

namespace zelmoro::testing {
namespace {

TEST(ReplayStore, SavedReplaysAreListedReopenedAndDeleted) {
    ReplayWorld world({5, 2, 7, 9, 4, 6});
    auto flat = replay_settings("ai");
    flat.martingale_amounts = {2};
    const auto result =
        replay::ReplayRunner(world.request({{"阶梯", replay_settings("ai")}, {"平注", flat}}),
                             world.environment())
            .run();
    ASSERT_TRUE(result) << result.error();
    replay::ReplayStore store(world.environment().replays_dir);

    const auto listed = store.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, result->replay_id);
    EXPECT_EQ(listed[0].from_day, REPLAY_DAY);
    EXPECT_TRUE(listed[0].finished);
    ASSERT_EQ(listed[0].sets.size(), 2u);
    EXPECT_EQ(listed[0].sets[1].label, "平注");
    EXPECT_EQ(listed[0].sets[1].settings.martingale_amounts, std::vector<double>{2});

    const auto saved = store.open(result->replay_id);
    ASSERT_TRUE(saved) << saved.error();
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(saved->reports[i], result->sets[i].report);
    }

    EXPECT_FALSE(store.remove("../" + result->replay_id));
    EXPECT_FALSE(store.open("..").ok());
    ASSERT_TRUE(store.remove(result->replay_id));
    EXPECT_TRUE(store.list().empty());
    EXPECT_FALSE(std::filesystem::exists(result->folder));
    EXPECT_FALSE(store.remove(result->replay_id));
}

TEST(ReplayStore, NoSecretOfTheSettingsIsWritten) {
    ReplayWorld world({5, 2, 7});
    auto settings = replay_settings("ai");
    settings.platform_password = "pw-secret";
    settings.member_token = "token-secret";
    settings.deepseek_api_key = "key-secret";
    settings.platform_username = "account-name";
    const auto result =
        replay::ReplayRunner(world.request({{"AI", settings}}), world.environment()).run();
    ASSERT_TRUE(result) << result.error();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(result->folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        for (const char* secret : {"pw-secret", "token-secret", "key-secret", "account-name"}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
        }
    }
}

}  // namespace
}  // namespace zelmoro::testing
