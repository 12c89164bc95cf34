// The main window takes the member's remote settings: the chat key in memory only and the
// adverts in its two slots.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <memory>

#include "advert_images.hpp"
#include "core/files.hpp"
#include "core/records_store.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "ui/adverts/advert_slots.hpp"
#include "ui/main_window/main_app.hpp"
#include "window_support.hpp"

namespace zelmoro::ui {
namespace {

using zelmoro::testing::LoopbackServer;
using zelmoro::testing::ScopedEnv;
using zelmoro::testing::TempDir;

constexpr const char* TOKEN = "member-token-for-the-test";
// Differs from the key that the fixture puts into settings_, so finding it in the window proves
// that the reply replaced the local one.
constexpr const char* REMOTE_KEY = "sk-remote-key-for-the-test";

class AdvertsWindow : public ::testing::Test {
protected:
    AdvertsWindow()
        : home_("HOME", dir_.path().string()),
          config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()),
          app_root_("ZELMORO_APP_ROOT", dir_.path().string()) {
        site_.http().get("/api/vovuv/settings", [this](const auto&, auto& res) {
            const std::string ads = "[{\"slot\": 2, \"image\": \"" + site_.url("/ad/one.png") +
                                    "\", \"link\": \"shop.example/one\"}, {\"slot\": 1, "
                                    "\"image\": \"" +
                                    site_.url("/ad/two.gif") +
                                    "\", \"link\": \"\"}, {\"slot\": 3, \"image\": \"" +
                                    site_.url("/ad/three.png") + "\", \"link\": \"x\"}]";
            res.set_content(
                "{\"code\": 1, \"errorCode\": 0, \"result\": {\"deepseek_api_key\": \"" +
                    std::string(REMOTE_KEY) + "\", \"ads\": " + ads + "}}",
                "application/json");
        });
        site_.http().get("/ad/one.png", [](const auto&, auto& res) {
            res.set_content(testing::encoded_image(Qt::red, "PNG"), "image/png");
        });
        site_.http().get("/ad/two.gif", [](const auto&, auto& res) {
            res.set_content(testing::animated_gif({4, 4}), "image/gif");
        });
        site_.start();
        api_base_ = std::make_unique<ScopedEnv>("ZELMORO_API_BASE", site_.origin());
        settings_.member_site_url = site_.origin();
        settings_.platform_proxy = "";
        settings_.deepseek_api_key = "sk-from-the-file";
        member_.username = "tester";
        member_.token = TOKEN;
    }

    std::size_t requests_for(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : site_.requests()) n += r.path == path;
        return n;
    }

    // Declared ahead of the variables below, whose values are built from its path.
    TempDir dir_;
    ScopedEnv home_, config_, app_root_;
    std::unique_ptr<ScopedEnv> api_base_;
    LoopbackServer site_;
    core::AppSettings settings_;
    member::MemberInfo member_;
    std::shared_ptr<core::SystemClock> clock_ = std::make_shared<core::SystemClock>();
};

TEST_F(AdvertsWindow, RemoteSettingsFillTheSlotsAndReplaceTheKeyInMemoryOnly) {
    auto store = std::make_shared<core::RecordsStore>(dir_.path() / "data", clock_);
    auto* window =
        new MainApp(settings_, member_,
                    {clock_, store, nullptr, std::make_shared<testing::RecordingPrompter>(),
                     nullptr, std::make_shared<testing::RecordingNotifier>()});
    QPointer<MainApp> alive(window);
    window->show();
    auto& adverts = window->adverts();
    ASSERT_TRUE(testing::wait_until(
        [&] { return adverts.frame_count(0) == 1 && adverts.frame_count(1) == 2; }));

    EXPECT_EQ(window->settings().deepseek_api_key, REMOTE_KEY);
    EXPECT_EQ(adverts.remote_ads().size(), 3u);
    EXPECT_EQ(adverts.target(0).link, "shop.example/one");
    EXPECT_EQ(requests_for("/ad/three.png"), 0u);
    for (const auto& request : site_.requests()) {
        if (request.path == "/api/vovuv/settings") {
            EXPECT_EQ(request.header("Token"), TOKEN);
        }
    }
    // Layout passes keep the decoded images: nothing is fetched again at the same size.
    auto* slot = window->findChild<QLabel*>("ad_slot_0");
    ASSERT_NE(slot, nullptr);
    EXPECT_GE(slot->pixmap().width(), AD_SLOT_MIN_SIZE);
    window->resize(window->width() + 1, window->height());
    testing::wait_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(requests_for("/api/vovuv/settings"), 1u);

    // The settings file never holds the remote key.
    window->_save_settings();
    const auto saved = core::read_file(dir_.path() / "config.json");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->find(REMOTE_KEY), std::string::npos);
    EXPECT_EQ(window->settings().deepseek_api_key, REMOTE_KEY);
    window->close();
    ASSERT_TRUE(testing::wait_until([&] { return alive.isNull(); }));
}

}  // namespace
}  // namespace zelmoro::ui
