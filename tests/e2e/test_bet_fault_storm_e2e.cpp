// A real run of several periods while the platform misbehaves the way users meet it: its page
// reloads itself while a bet is in flight or when a period is drawn, it takes a bet and then
// answers late, never, or drops the connection, it takes a bet only seconds after its sender
// heard nothing (slow to process it, the reply lost, the page reloaded, the browser killed),
// it asks for new odds, and the window's keep-alive, balance and odds jobs run beside the
// engine meanwhile, some of them on slow period reads. Afterwards the platform's ledger and the
// day file agree bet by bet, and the balance moved by exactly the settled results.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <stop_token>
#include <thread>

#include "betting/auto_bet_engine.hpp"
#include "core/numbers.hpp"
#include "core/records_store.hpp"
#include "feeds/draw_feed.hpp"
#include "feeds/poll_schedule.hpp"
#include "platform/browser/browser_session.hpp"
#include "platform/browser/devtools_pipe.hpp"
#include "support/sandbox_platform_world.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::testing {
namespace {

using core::BetStatus;
using core::Json;
using Clock = std::chrono::steady_clock;

// Long enough for a reply that never comes to be given up (10 s) while the period is still
// open, and for a bet the platform takes late to land in it.
constexpr int PERIOD_SECONDS = 25;
constexpr const char* BETS_PATH = "/web/rest/member/placebet";
constexpr const char* PERIOD_PATH = "/member/period";

// The window's account timers while it is signed in: keep-alive, balance and odds, each job on
// a worker of its own as the window runs them, at a faster pace than the window's.
class WindowUpkeep {
public:
    explicit WindowUpkeep(platform::PlatformClient& client) {
        const std::string lottery = "PK10JSC";
        every(std::chrono::milliseconds(4000),
              [&client, lottery] { (void)client.ping_session(lottery); });
        every(std::chrono::milliseconds(2500), [&client] { (void)client.fetch_balance(); });
        every(std::chrono::milliseconds(6000),
              [&client, lottery] { (void)client.fetch_odds(lottery, true, 2); });
        is_logged_in_ = [&client] { return client.is_logged_in(); };
    }
    int jobs_run() const { return jobs_run_; }

private:
    void every(std::chrono::milliseconds pace, std::function<void()> job) {
        timers_.emplace_back([this, pace, job = std::move(job)](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any woken;
            std::unique_lock lock(mutex);
            while (!woken.wait_for(lock, stop, pace, [] { return false; }) &&
                   !stop.stop_requested()) {
                if (!is_logged_in_ || !is_logged_in_()) continue;
                std::thread worker(job);
                worker.join();
                ++jobs_run_;
            }
        });
    }

    std::function<bool()> is_logged_in_;
    std::atomic<int> jobs_run_{0};
    std::vector<std::jthread> timers_;
};

class BetFaultStorm : public ::testing::Test {
protected:
    BetFaultStorm()
        : world_(PERIOD_SECONDS, 23),
          clock_(std::make_shared<core::SystemClock>()),
          store_(std::make_shared<core::RecordsStore>(dir_.path() / "data", clock_)),
          settings_(world_.real_run_settings()) {}

    platform::PlatformClient& client() { return *world_.client(); }

    void sign_in() {
        const auto login = world_.sign_in_as_person(client());
        ASSERT_TRUE(login.ok()) << login.error();
        ASSERT_TRUE(login->success) << login->message;
    }

    // The ledger read directly with the session's ticket, so it answers while the browser is
    // busy or gone.
    Json ledger() {
        std::string ticket;
        for (const auto& c : client().cookies()) {
            if (c.name == "token") ticket = c.value;
        }
        httplib::Client platform(world_.platform_origin());
        platform.set_read_timeout(5);
        const auto reply =
            platform.Get("/web/rest/member/bets", httplib::Headers{{"Cookie", "token=" + ticket}});
        if (!reply || reply->status != 200) return Json::array();
        const auto parsed = core::parse_json(reply->body);
        return parsed ? parsed->value("result", Json::array()) : Json::array();
    }

    std::vector<core::BetRecord> records() const {
        return store_->load_records(std::nullopt, false);
    }

    bool browser_alive() {
        const auto session = client().browser_session();
        const auto pipe = session ? session->devtools_connection() : nullptr;
        return pipe && pipe->is_open();
    }

    // Kills the browser once `now()` holds: the bet waits for its reply meanwhile.
    void kill_browser_when(std::function<bool()> now) {
        const auto session = client().browser_session();
        const auto pipe = session ? session->devtools_connection() : nullptr;
        ASSERT_TRUE(pipe);
        killers_.emplace_back([this, now = std::move(now), pid = pipe->pid()] {
            const auto give_up = Clock::now() + std::chrono::seconds(PERIOD_SECONDS * 2);
            while (Clock::now() < give_up) {
                if (now()) {
                    ::kill(pid, SIGKILL);
                    killed_ = true;
                    ++kills_;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    // After the platform took the bet.
    void kill_browser_on_next_bet() {
        const auto held = ledger().size();
        kill_browser_when([this, held] { return ledger().size() > held; });
    }
    // While the platform holds the bet's request, before it takes it.
    void kill_browser_once_the_bet_is_held() {
        kill_browser_when([this] { return world_.faults_waiting() == 0; });
    }

    ~BetFaultStorm() override {
        for (auto& killer : killers_) killer.join();
    }

    SandboxPlatformWorld world_;
    TempDir dir_;
    std::shared_ptr<core::SystemClock> clock_;
    std::shared_ptr<core::RecordsStore> store_;
    core::AppSettings settings_;
    std::vector<std::thread> killers_;
    std::atomic<bool> killed_{false};
    std::atomic<int> kills_{0};
};

TEST_F(BetFaultStorm, LedgerAndDayFileAgreeBetByBet) {
    sign_in();
    const auto opening = client().fetch_balance();
    ASSERT_TRUE(opening);

    // One storm per period, armed as the period opens, before the engine bets on it.
    const std::vector<std::function<void()>> storms = {
        [] {},
        [this] { world_.add_fault("accept_reload", 1, BETS_PATH, 3000); },
        [this] {
            // The page the reload brings goes to itself anew when the period is drawn; the
            // upkeep's period reads are slow meanwhile.
            world_.add_fault("slow", 2, PERIOD_PATH, 6000);
            world_.add_fault("period_redirect", 2, "/player/index");
            world_.add_fault("accept_reload", 1, BETS_PATH, 3000);
        },
        // Slow to process: the bet stands only after its sender gave up waiting (10 s).
        [this] { world_.add_fault("slow", 1, BETS_PATH, 14000); },
        // Taken seconds after the reply was lost, or after the page reloaded under it.
        [this] { world_.add_fault("take_late", 1, BETS_PATH, 5000); },
        [this] {
            world_.add_fault("slow", 1, PERIOD_PATH, 6000);
            world_.add_fault("take_late_reload", 1, BETS_PATH, 5000);
        },
        // Taken after the browser was killed under it.
        [this] {
            world_.add_fault("slow", 1, BETS_PATH, 6000);
            kill_browser_once_the_bet_is_held();
        },
        [this] {
            world_.add_fault("accept_slow", 1, BETS_PATH, 8000);
            kill_browser_on_next_bet();
        },
        [this] {
            world_.add_fault("odds_changed", 1, BETS_PATH);
            world_.add_fault("accept_drop", 1, BETS_PATH);
        },
        [this] { world_.add_fault("accept_slow", 1, BETS_PATH, 60000); },
    };

    WindowUpkeep upkeep(client());
    betting::AutoBetEngine engine(settings_, world_.client(), store_, clock_);
    ASSERT_TRUE(engine.start(core::BetMode::REAL).success);
    std::vector<std::string> messages;
    std::string period;
    std::size_t armed = 0;
    bool ran_through = false;
    const auto pending = [this] {
        const auto all = records();
        return std::any_of(all.begin(), all.end(),
                           [](const auto& r) { return r.status == BetStatus::PENDING; });
    };
    const auto give_up = Clock::now() + std::chrono::seconds(PERIOD_SECONDS * (storms.size() + 4));
    while (Clock::now() < give_up && (armed <= storms.size() || pending())) {
        const auto draw = feeds::fetch_current(settings_.lot_code, settings_.request_timeout);
        if (draw && draw->next_issue != period) {
            period = draw->next_issue;
            if (armed < storms.size()) {
                // What the last period left unused does not spill into this one.
                world_.clear_faults();
                if (engine.running()) storms[armed]();
            } else if (engine.running()) {
                // The storm is over; what is pending still settles.
                ran_through = true;
                engine.stop("已手动停止");
            }
            ++armed;
        }
        engine.set_settings(settings_);
        if (const auto message = engine.tick(draw, std::nullopt)) messages.push_back(*message);
        if (killed_ && !browser_alive()) {
            // As the person would: "浏览器登录" again, which launches the dead browser anew.
            killed_ = false;
            sign_in();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(
            feeds::poll_interval_ms(1000, draw ? draw->next_open_time : "", clock_->now())));
    }
    std::string said;
    for (const auto& m : messages) said += m + "\n";
    EXPECT_TRUE(ran_through) << engine.message() << "\n" << said;
    ASSERT_FALSE(pending()) << said;
    EXPECT_GT(upkeep.jobs_run(), 0);

    // The ledger by period; no period holds two bets.
    std::map<std::string, std::vector<Json>> ledger_by_draw;
    for (const auto& item : ledger()) {
        ledger_by_draw[item.value("drawNumber", "")].push_back(item);
    }
    std::map<std::string, std::vector<core::BetRecord>> placed_by_issue;
    double results = 0;
    for (const auto& r : records()) {
        if (r.status == BetStatus::FAILED) continue;
        placed_by_issue[r.issue].push_back(r);
        results += r.profit_loss;
    }
    // The storm did reach the bets: the browser died under two, and most periods hold a bet.
    EXPECT_EQ(kills_, 2);
    EXPECT_GE(ledger_by_draw.size(), storms.size() - 3) << said;
    for (const auto& [draw, items] : ledger_by_draw) {
        SCOPED_TRACE("ledger period " + draw);
        const auto& placed = placed_by_issue[draw];
        ASSERT_EQ(placed.size(), 1u)
            << "a bet on the platform is not exactly once in the day file\n"
            << said;
        const auto& r = placed.front();
        std::set<std::string> codes;
        for (const auto& item : items) {
            EXPECT_TRUE(codes.insert(item.value("contents", "")).second)
                << "the period holds the same code twice";
            EXPECT_EQ(item.value("amount", 0.0), r.unit_amount);
            EXPECT_EQ(item.value("odds", 0.0), r.odds);
        }
        EXPECT_EQ(items.size(), r.codes.size()) << "the period holds more than one bet";
    }
    for (const auto& [issue, placed] : placed_by_issue) {
        EXPECT_TRUE(ledger_by_draw.count(issue))
            << "the day file claims a bet on " << issue << " that the platform lacks\n"
            << said;
    }
    const auto closing = client().fetch_balance();
    ASSERT_TRUE(closing);
    EXPECT_EQ(core::round_to(*closing - *opening, 2), core::round_to(results, 2)) << said;
}

}  // namespace
}  // namespace zelmoro::testing
