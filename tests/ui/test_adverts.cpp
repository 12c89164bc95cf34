// The advert slots: their rules, decoding, and the slots offscreen against loopback image
// servers (still and animated images, a broken address, a slow server, clicks).
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "advert_images.hpp"
#include "support/loopback_server.hpp"
#include "ui/adverts/ad_frames.hpp"
#include "ui/adverts/advert_rules.hpp"
#include "ui/adverts/advert_slots.hpp"
#include "window_support.hpp"

// Receives what QDesktopServices would hand to the system browser.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    // In the order of the clicks, so back() is the latest one.
    std::vector<std::string> urls;
public slots:
    // setUrlHandler() finds this slot by its name "open" through the meta-object, so the class
    // needs Q_OBJECT and the moc include at the end; renaming the slot means changing those
    // strings too.
    void open(const QUrl& url) { urls.push_back(url.toString().toStdString()); }
};

namespace zelmoro::ui {
namespace {

using testing::animated_gif;
using testing::encoded_image;
using testing::wait_until;

TEST(AdvertRules, FirstTwoAdvertsFillTheSlotsInListOrder) {
    // The first field is the advert's own slot number. It does not decide the place: the advert
    // numbered 2 comes first in the list and so lands in slot 0.
    const std::vector<member::AdSlot> three = {
        {2, "http://i/2.png", "b.example"}, {1, "http://i/1.png", ""}, {3, "http://i/3.png", "c"}};
    EXPECT_EQ(ad_slot_targets(three)[0], (AdSlotTarget{"b.example", "http://i/2.png"}));
    EXPECT_EQ(ad_slot_targets(three)[1], (AdSlotTarget{"", "http://i/1.png"}));
    const auto one = ad_slot_targets({{5, "http://i/a.gif", "l"}});
    EXPECT_EQ(one[0], (AdSlotTarget{"l", "http://i/a.gif"}));
    // With fewer adverts than slots, the rest get a default target with an empty link and address.
    EXPECT_EQ(one[1], AdSlotTarget{});
    EXPECT_EQ(ad_slot_targets({})[0], AdSlotTarget{});
}

TEST(AdvertRules, FrameDelaysAndLinkTargets) {
    // A missing, zero or negative duration becomes 80 ms, a positive one is raised to at least 40
    // ms (10 gives 40), and a longer one such as 150 stays as it is.
    const std::vector<std::pair<std::optional<int>, int>> delays = {
        {std::nullopt, 80}, {0, 80}, {-1, 80}, {10, 40}, {20, 40}, {40, 40}, {150, 150}};
    for (const auto& [duration, expected] : delays) {
        // -99 only marks the missing duration in a failure message; no case uses it as a value.
        EXPECT_EQ(ad_frame_delay_ms(duration), expected) << duration.value_or(-99);
    }
    const std::vector<std::pair<std::string, std::optional<std::string>>> links = {
        {"", std::nullopt},
        {"  \t", std::nullopt},
        {"example.com/promo", "https://example.com/promo"},
        {"  http://example.com/a?b=1 ", "http://example.com/a?b=1"},
        {"https://example.com", "https://example.com"},
    };
    for (const auto& [link, expected] : links) EXPECT_EQ(ad_link_target(link), expected) << link;
    // An address needs its own http or https scheme. Unlike links, nothing is added to it, so
    // "//h/a.png" and "a.png" are refused.
    for (const char* address : {"ftp://h/a.png", "file:///tmp/a.png", "//h/a.png", "a.png", ""}) {
        EXPECT_FALSE(is_fetchable_ad_address(address)) << address;
    }
    EXPECT_TRUE(is_fetchable_ad_address("http://h/a.png"));
    EXPECT_TRUE(is_fetchable_ad_address("https://h/a.png"));
}

TEST(AdFrames, GifFrameDurationsComeFromTheFileItself) {
    using Durations = std::vector<std::optional<int>>;
    const std::string gif = animated_gif({2, 0, 15});
    // The file counts in hundredths of a second, so 2 becomes 20 ms and 15 becomes 150 ms. A
    // stored 0 stays 0 here; replacing it is left to ad_frame_delay_ms().
    EXPECT_EQ(gif_frame_durations_ms(gif), (Durations{20, 0, 150}));
    EXPECT_EQ(gif_frame_durations_ms(animated_gif({7})), (Durations{70}));
    // Without its graphic control block a frame has no duration.
    std::string bare = gif;
    // The first match is the block before frame 0. All 8 bytes go, from the introducer to the
    // terminator, so the rest still parses and only the first duration turns into nullopt.
    const auto control = bare.find("\x21\xf9");
    bare.erase(control, 8);
    EXPECT_EQ(gif_frame_durations_ms(bare), (Durations{std::nullopt, 0, 150}));
    // A GIF cut short by 3 bytes, another format, a bare signature and empty input each give an
    // empty list, not the durations read so far.
    for (const std::string& other : {gif.substr(0, gif.size() - 3), encoded_image(Qt::red, "PNG"),
                                     std::string("GIF89a"), std::string()}) {
        EXPECT_TRUE(gif_frame_durations_ms(other).empty()) << other.size();
    }
}

TEST(AdFrames, DecodesStillAndAnimatedImagesToTheSlotSize) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<int> delays;
        std::vector<QRgb> colours;
    };
    const std::vector<Case> cases = {
        {"png", encoded_image(Qt::red, "PNG"), {80}, {qRgb(255, 0, 0)}},
        {"jpeg", encoded_image(Qt::white, "JPEG"), {80}, {qRgb(255, 255, 255)}},
        {"gif 20/0/150 ms",
         animated_gif({2, 0, 15}),
         {40, 80, 150},
         {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}},
        {"gif without delays", animated_gif({0, 0}), {80, 80}, {qRgb(255, 0, 0), qRgb(0, 255, 0)}},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_ad_frames(QByteArray::fromStdString(c.bytes), 100);
        EXPECT_EQ(decoded.delays_ms, c.delays) << c.name;
        ASSERT_EQ(decoded.frames.size(), c.colours.size()) << c.name;
        for (std::size_t i = 0; i < decoded.frames.size(); ++i) {
            EXPECT_EQ(decoded.frames[i].size(), QSize(100, 100)) << c.name;
            EXPECT_TRUE(decoded.frames[i].hasAlphaChannel()) << c.name;
            EXPECT_EQ(decoded.frames[i].pixel(50, 50), c.colours[i]) << c.name << " frame " << i;
        }
    }
    // A long animation keeps its first frames only, each with its delay.
    const auto long_gif =
        decode_ad_frames(QByteArray::fromStdString(animated_gif(std::vector<int>(3000, 3))), 100);
    EXPECT_EQ(long_gif.frames.size(), static_cast<std::size_t>(MAX_AD_FRAMES));
    EXPECT_EQ(long_gif.delays_ms,
              std::vector<int>(MAX_AD_FRAMES, 40));  // 30 ms, raised to the floor
    const std::string gif = animated_gif({5, 5, 5});
    for (const std::string& broken :
         {std::string("not an image"), std::string(), gif.substr(0, gif.size() / 2)}) {
        EXPECT_TRUE(decode_ad_frames(QByteArray::fromStdString(broken), 100).frames.empty());
    }
}

// Two labels in a widget, the slots over them, and image servers on loopback.
class AdvertSlotsTest : public ::testing::Test {
protected:
    AdvertSlotsTest() {
        for (int i = 0; i < AD_SLOT_COUNT; ++i) labels_.push_back(new QLabel(&window_));
        slots_ = new AdvertSlots(labels_, 5.0, &window_);
        server_.http().get("/still.png", [](const auto&, auto& res) {
            res.set_content(encoded_image(Qt::red, "PNG"), "image/png");
        });
        server_.http().get("/moving.gif", [](const auto&, auto& res) {
            res.set_content(animated_gif({2, 0, 15}), "image/gif");
        });
        server_.http().get("/missing.png", [](const auto&, auto& res) { res.status = 404; });
        server_.http().get("/garbage.png", [](const auto&, auto& res) {
            res.set_content("<html>moved</html>", "image/png");
        });
        server_.http().get("/slow.jpg", [this](const auto&, auto& res) {
            server_.wait_or_release(30);
            res.set_content(encoded_image(Qt::white, "JPEG"), "image/jpeg");
        });
        server_.start();
        window_.show();
    }
    ~AdvertSlotsTest() override { server_.release_waiters(); }

    // Each slot keeps its thin border, with or without an image.
    bool bordered(int index) const {
        return labels_[index]->styleSheet().contains("border: 1px solid #dfe6e9");
    }
    bool placeholder(int index) const {
        return labels_[index]->text() == "广告" && labels_[index]->pixmap().isNull() &&
               labels_[index]->styleSheet().contains("#ecf0f1") &&
               labels_[index]->styleSheet().contains("#95a5a6") && bordered(index);
    }
    bool showing_image(int index) const {
        return labels_[index]->text().isEmpty() && !labels_[index]->pixmap().isNull() &&
               labels_[index]->styleSheet().contains("#ffffff") && bordered(index);
    }
    std::size_t requests_for(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server_.requests()) n += r.path == path;
        return n;
    }

    // Owns the labels as their Qt parent, so the raw pointers below are not deleted by hand.
    // Declared first, it outlives server_, which is destroyed first.
    QWidget window_;
    std::vector<QLabel*> labels_;
    AdvertSlots* slots_ = nullptr;
    zelmoro::testing::LoopbackServer server_;
};

TEST_F(AdvertSlotsTest, StillAndAnimatedImagesShowAndTheGifPlaysAtItsOwnDelays) {
    EXPECT_TRUE(placeholder(0));
    EXPECT_TRUE(placeholder(1));
    // List order puts the still image in slot 0 and the GIF in slot 1, whatever their slot numbers
    // say.
    slots_->set_adverts({{2, server_.url("/still.png"), "a.example"},
                         {1, server_.url("/moving.gif"), "b.example"},
                         {3, server_.url("/missing.png"), "c.example"}});
    slots_->render(100);
    // Images arrive while the Qt loop runs, so the frame counts are awaited: one for the PNG,
    // three for the GIF.
    ASSERT_TRUE(
        wait_until([&] { return slots_->frame_count(0) == 1 && slots_->frame_count(1) == 3; }));
    EXPECT_TRUE(showing_image(0));
    EXPECT_TRUE(showing_image(1));
    EXPECT_EQ(labels_[0]->pixmap().size(), QSize(100, 100));
    EXPECT_EQ(requests_for("/missing.png"), 0u);  // a third advert is not shown
    const auto request = server_.requests().front();
    EXPECT_EQ(request.header("User-Agent"), AD_USER_AGENT);

    // The animation walks through every frame, each with its own delay.
    std::vector<std::pair<int, int>> seen;
    // Notes a frame and its delay only when the pair changes. There are three frames, so four
    // entries mean that the animation has come round to a frame seen before. The first entry may
    // be any frame, as playing starts before this wait.
    ASSERT_TRUE(wait_until([&] {
        const std::pair<int, int> now{slots_->shown_frame(1), slots_->shown_frame_delay_ms(1)};
        if (seen.empty() || seen.back() != now) seen.push_back(now);
        return seen.size() >= 4;
    }));
    for (const auto& [frame, delay] : seen) {
        EXPECT_EQ(delay, (std::vector<int>{40, 80, 150})[frame]) << frame;
    }
    // Compares the picture with the last noted frame. Nothing between the wait and this line runs
    // the Qt loop, so the animation timer cannot move on in the meantime.
    EXPECT_EQ(
        labels_[1]->pixmap().toImage().pixel(50, 50),
        (std::vector<QRgb>{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)})[seen.back().first]);

    // Later renders at the same size reuse the frames; a new size decodes them again.
    slots_->render(100);
    slots_->render(100);
    EXPECT_EQ(requests_for("/still.png"), 1u);
    slots_->render(120);
    ASSERT_TRUE(wait_until([&] { return labels_[0]->pixmap().size() == QSize(120, 120); }));
    // A new size costs a second request: the image is fetched again, not just scaled from what the
    // slot holds.
    EXPECT_EQ(requests_for("/still.png"), 2u);
}

TEST_F(AdvertSlotsTest, UnusableImagesKeepThePlaceholderAndTheirLinks) {
    struct Case {
        std::string address;
        const char* path;  // requested, or null when never fetched
    };
    // The first two reach the server and fail by status or by content. The last two never reach
    // it: one is sent to another port, the other has a scheme that is_fetchable_ad_address()
    // refuses.
    const std::vector<Case> cases = {
        {server_.url("/missing.png"), "/missing.png"},
        {server_.url("/garbage.png"), "/garbage.png"},
        {"http://127.0.0.1:1/refused.png", nullptr},
        {"ftp://127.0.0.1/a.png", nullptr},
    };
    OpenedLinks opened;
    // Sends https links to `opened` instead of a browser. The links below have no scheme, so they
    // all arrive here as https.
    QDesktopServices::setUrlHandler("https", &opened, "open");
    for (const auto& c : cases) {
        slots_->set_adverts(
            {{1, c.address, "promo.example/" + std::string(c.path ? c.path : "x")}});
        slots_->render(100);
        ASSERT_TRUE(wait_until([&] { return !slots_->loading(); })) << c.address;
        if (c.path) {
            // Each path belongs to one case, so a count of 1 also shows that a failed fetch is not
            // repeated.
            EXPECT_EQ(requests_for(c.path), 1u) << c.address;
        }
        EXPECT_TRUE(placeholder(0)) << c.address;
        EXPECT_TRUE(placeholder(1)) << c.address;
        QTest::mouseClick(labels_[0], Qt::LeftButton);
        // Guards the back() below, which must not be called on an empty vector.
        ASSERT_FALSE(opened.urls.empty()) << c.address;
        EXPECT_EQ(opened.urls.back(),
                  "https://promo.example/" + std::string(c.path ? c.path : "x"));
    }
    // `opened` is a local object, so the handler is taken away before it goes out of scope.
    QDesktopServices::unsetUrlHandler("https");
}

TEST_F(AdvertSlotsTest, ClicksOpenTheLinkWithASchemeAndEmptySlotsOpenNothing) {
    OpenedLinks opened;
    QDesktopServices::setUrlHandler("https", &opened, "open");
    QDesktopServices::setUrlHandler("http", &opened, "open");
    slots_->set_adverts({{1, server_.url("/still.png"), " http://shop.example/a "}});
    slots_->render(100);
    // Clicked without waiting for the image: the link works from the moment the advert is set.
    QTest::mouseClick(labels_[0], Qt::LeftButton);
    QTest::mouseClick(labels_[1], Qt::LeftButton);
    QTest::mouseClick(labels_[0], Qt::RightButton);
    slots_->open_link(2);
    slots_->open_link(-1);
    // Five attempts, one link: slot 1 has no advert, the right button is ignored, and the indexes
    // 2 and -1 lie outside the two slots.
    EXPECT_EQ(opened.urls, std::vector<std::string>{"http://shop.example/a"});
    // Without an image address the first slot still opens its link; the second has a link of
    // spaces only, which gives no target.
    slots_->set_adverts({{1, "", "shop.example/b"}, {2, "", "   "}});
    slots_->render(100);
    QTest::mouseClick(labels_[0], Qt::LeftButton);
    QTest::mouseClick(labels_[1], Qt::LeftButton);
    EXPECT_EQ(opened.urls,
              (std::vector<std::string>{"http://shop.example/a", "https://shop.example/b"}));
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
}

TEST_F(AdvertSlotsTest, ASlowImageServerNeverHoldsUpTheGuiThread) {
    slots_->set_adverts({{1, server_.url("/slow.jpg"), ""}, {2, server_.url("/still.png"), ""}});
    slots_->render(100);
    // While the slow server holds its reply, the GUI thread runs timers and other slots.
    ASSERT_TRUE(wait_until([&] { return requests_for("/slow.jpg") == 1; }));
    bool timer_ran = false;
    QTimer::singleShot(0, [&] { timer_ran = true; });
    // Both conditions need a running Qt loop: a fetch that blocked the GUI thread would stop the
    // zero timer and the second slot alike.
    ASSERT_TRUE(wait_until([&] { return timer_ran && slots_->frame_count(1) == 1; }));
    // True although slot 1 has finished, because slot 0 still waits.
    EXPECT_TRUE(slots_->loading());
    EXPECT_TRUE(placeholder(0));
    slots_->render(100);  // a layout pass meanwhile starts no second fetch
    server_.release_waiters();
    ASSERT_TRUE(wait_until([&] { return slots_->frame_count(0) == 1; }));
    EXPECT_TRUE(showing_image(0));
    // Counted after the image arrived, so a second fetch started by the extra render() would show
    // here.
    EXPECT_EQ(requests_for("/slow.jpg"), 1u);
}

}  // namespace
}  // namespace zelmoro::ui

#include "test_adverts.moc"
