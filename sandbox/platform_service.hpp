#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "draw_world.hpp"
#include "fault_queue.hpp"
#include "page_reloads.hpp"
#include "platform_ledger.hpp"
#include "platform_schedule.hpp"
#include "platform_sessions.hpp"
#include "service.hpp"
#include "slider_captcha.hpp"

namespace zelmoro::sandbox {

// The betting platform: the sign-in page with its slider captcha, the player pages and the
// member API, on the draw world's periods.
//   GET  /, /home/                      sign-in page (?lottery= picks the page after sign-in)
//   POST /home/captcha {id, track}      a drag's ticket; POST /home/login {account, password,
//                                       captcha, lottery} sets _OLID_, _SS_, token (path /)
//                                       and db6c9fbfa9eb (path /member); POST /home/logout
//   GET  /player/index, /player/lottery the player page (signed out: back to /home/)
//   GET  /member/agreement, /player/agreement  ticket cookies again for _OLID_ and the _SS_
//                                       cookie
//   GET  /member/period, /member/odds  (?lottery=), POST /member/checklogin: read the
//                                       db6c9fbfa9eb ticket; /web/rest/member/accountbalance,
//                                       userInfo, bets (GET) and placebet (POST) read token
// Extra fault kinds (for the next `count` replies of `path`, or of every path when it is
// empty):
//   "http_401"        HTTP 401 with status "unauthorized"
//   "unauthorized"    HTTP 200 with status "unauthorized"
//   "http_406"        HTTP 406 with status "validation_fail" and "期间结束"
//   "garbage"         HTTP 200 with text that is no JSON
//   "html_page"       HTTP 200 with an HTML page asking to sign in again
//   "redirect_loop"   302 to the same path, again and again
//   "session_expired" the caller's session ends before the reply
//   "odds_changed"    (bets) refused with status "odds_changed", even with ignore set
//   "period_closed"   (period, bets, player pages) the period taking bets is closed
//   "accept_slow"     (bets) the bet is taken, then its reply waits delay_ms (long: never)
//   "accept_drop"     (bets) the bet is taken, then the connection closes before the reply
//   "accept_reload"   (bets) the bet is taken, the account's player pages reload themselves,
//                     and the reply waits delay_ms
//   "take_late"       (bets) the connection closes at once with no reply, and the bet is
//                     taken delay_ms later if its period is still open then, whatever became
//                     of the sender (its browser, or the program, killed meanwhile)
//   "take_late_reload" (bets) the account's player pages reload themselves, the reply is
//                     lost after delay_ms, and the bet is taken then as for "take_late"
//   "period_redirect" (player pages) the page served goes to the player page anew by itself
//                     when its period is drawn
// The common "slow" kind on the bet route waits delay_ms before the bet is even looked at: the
// platform is slow to process it, not only to answer, and it stands only after the wait (a
// sender killed meanwhile, browser or program, still has its bet taken).
// A player page waits on GET /player/events?since=N for a reload of its account's pages.
class PlatformService final : public Service {
public:
    // Seeds the demo account and those of options.platform_accounts; throws
    // std::runtime_error when that file cannot be read.
    explicit PlatformService(const WorldOptions& options);

    std::string name() const override { return "platform"; }
    int port_offset() const override { return 2; }
    void mount(httplib::Server& server) override;
    ~PlatformService() override;
    void shut_down() override;

private:
    struct Turn {
        std::optional<Fault> fault;
        bool answered = false;
        bool is(const std::string& kind) const { return fault && fault->kind == kind; }
    };
    // Takes this request's fault and gives the reply when the fault is one that replaces it.
    Turn begin(const httplib::Request& req, httplib::Response& res,
               const std::set<std::string>& own_kinds);
    // The signed-in member of a request, by the ticket cookie its path reads.
    std::optional<PlatformSession> member_of(const httplib::Request& req);
    // As member_of; answers 401 when there is none.
    std::optional<PlatformSession> require_member(const httplib::Request& req,
                                                  httplib::Response& res);
    void end_session_of(const httplib::Request& req);

    void show_sign_in(const httplib::Request& req, httplib::Response& res);
    void check_captcha(const httplib::Request& req, httplib::Response& res);
    void sign_in(const httplib::Request& req, httplib::Response& res);
    void sign_out(const httplib::Request& req, httplib::Response& res);
    void show_player(const httplib::Request& req, httplib::Response& res);
    void page_events(const httplib::Request& req, httplib::Response& res);
    void agreement(const httplib::Request& req, httplib::Response& res);
    void answer_period(const httplib::Request& req, httplib::Response& res);
    void answer_odds(const httplib::Request& req, httplib::Response& res);
    void answer_balance(const httplib::Request& req, httplib::Response& res);
    void answer_user_info(const httplib::Request& req, httplib::Response& res);
    void answer_checklogin(const httplib::Request& req, httplib::Response& res);
    void answer_bets(const httplib::Request& req, httplib::Response& res);
    void place_bet(const httplib::Request& req, httplib::Response& res);
    // Takes a bet after `delay_ms`, on a thread of its own, if its period is still open then.
    void take_later(std::string account, const core::LotteryDefinition& lottery,
                    std::string draw_number, std::int64_t period,
                    std::vector<PlatformLedger::Stake> stakes, int delay_ms);

    DrawWorld world_;
    PlatformSchedule schedule_;
    PlatformLedger ledger_;
    PlatformSessions sessions_;
    SliderCaptcha captcha_;
    FaultQueue faults_;
    PageReloads reloads_;
    std::atomic<int> redirects_{0};
    std::mutex late_mutex_;
    std::vector<std::thread> late_takes_;
};

}  // namespace zelmoro::sandbox
