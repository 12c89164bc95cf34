#include "platform_service.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "platform_pages.hpp"
#include "platform_replies.hpp"

namespace zelmoro::sandbox {

namespace {

const std::set<std::string> PLATFORM_KINDS = {
    "http_401",      "unauthorized",    "http_406",     "garbage",          "html_page",
    "redirect_loop", "session_expired", "odds_changed", "period_closed",    "accept_slow",
    "accept_drop",   "accept_reload",   "take_late",    "take_late_reload", "period_redirect"};
// Kinds only some handlers apply; the rest apply to any path.
const std::set<std::string> HANDLER_KINDS = {"odds_changed",     "period_closed",  "accept_slow",
                                             "accept_drop",      "accept_reload",  "take_late",
                                             "take_late_reload", "period_redirect"};
// How long a player page's wait for a reload is held before it asks again.
constexpr auto PAGE_EVENTS_HOLD = std::chrono::seconds(5);

const char* const OLID_COOKIE = "_OLID_";
const char* const SS_COOKIE = "_SS_";
// Both ticket cookies carry the same session ticket; they differ in name and path, and member_of
// chooses between them by request path.
const char* const TICKET_COOKIE = "token";
const char* const MEMBER_TICKET_COOKIE = "db6c9fbfa9eb";

constexpr std::size_t MAX_BODY_BYTES = 1024 * 1024;
constexpr std::size_t MAX_DRAG_POINTS = 5000;
constexpr std::size_t MAX_BET_ITEMS = 100;
// The limit itself is still accepted, as with the other limits here.
constexpr double MAX_STAKE = 100000;
constexpr std::size_t PLAYER_PAGE_BETS = 20;

// Neither JSON nor valid UTF-8, since the byte 0xff never occurs in UTF-8, so a reader fails at
// decoding or at parsing.
const char* const GARBAGE_TEXT = "\x1f\x8b\x08 <<garbled>> \xff\xfe {\"status\":";

void _send(httplib::Response& res, int status, const core::Json& body) {
    res.status = status;
    res.set_content(core::dump_json_compact(body), "application/json; charset=utf-8");
}

void _send_page(httplib::Response& res, const std::string& html) {
    res.set_content(html, "text/html; charset=utf-8");
}

// The value of a request cookie; the first of that name when the browser sent several.
std::string _cookie(const httplib::Request& req, std::string_view name) {
    // A request may carry more than one Cookie header, so each is searched in turn. A missing
    // cookie and one with an empty value both come back as empty text.
    const auto count = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        const auto header = req.get_header_value("Cookie", i);
        std::size_t start = 0;
        while (start <= header.size()) {
            auto end = header.find(';', start);
            if (end == std::string::npos) {
                end = header.size();
            }
            const auto pair = core::trim(std::string_view(header).substr(start, end - start));
            // Only the first equals sign separates name from value, so "token=a=b" yields "a=b". A
            // piece without one is skipped.
            const auto equals = pair.find('=');
            if (equals != std::string::npos && pair.substr(0, equals) == name) {
                return pair.substr(equals + 1);
            }
            // Steps past the semicolon. For the last piece end is the header's size, so start
            // becomes size + 1 and the loop stops.
            start = end + 1;
        }
    }
    return {};
}

// Lasting cookies, as a real platform sets them: a browser started again on the same profile
// is still signed in while the server keeps the session.
void _set_cookie(httplib::Response& res, const std::string& name, const std::string& value,
                 const std::string& path) {
    // Max-Age is seven days in seconds. The httplib call adds a header instead of replacing one,
    // which lets a single reply set several cookies.
    res.set_header("Set-Cookie", name + "=" + value + "; Path=" + path +
                                     "; Max-Age=604800; HttpOnly; SameSite=Lax");
}

// A browser drops a cookie only when name and path match those it was set with, so the path here
// must equal the one given to _set_cookie.
void _clear_cookie(httplib::Response& res, const std::string& name, const std::string& path) {
    res.set_header("Set-Cookie", name + "=; Path=" + path + "; Max-Age=0; HttpOnly; SameSite=Lax");
}

// The second cookie is limited to /member, so a browser does not send it to /web/rest/member/...
// or /player/...; those paths rely on the site-wide one.
void _set_ticket_cookies(httplib::Response& res, const PlatformSession& session) {
    _set_cookie(res, TICKET_COOKIE, session.ticket, "/");
    _set_cookie(res, MEMBER_TICKET_COOKIE, session.ticket, "/member");
}

// Gives null when no lottery is found, and callers must handle that: pages fall back to a default
// while the JSON handlers refuse.
const core::LotteryDefinition* _lottery_param(const httplib::Request& req) {
    return core::get_lottery_by_platform_id(core::trim(req.get_param_value("lottery")));
}

// The lottery a page is about: the one asked for, else the first of the catalogue.
const core::LotteryDefinition& _page_lottery(const httplib::Request& req) {
    const auto* lottery = _lottery_param(req);
    return lottery ? *lottery : core::LOTTERIES().front();
}

// Lets a refused drag or sign-in hand over a new challenge inside its JSON reply, without the page
// being loaded again.
core::Json _challenge_json(const SliderCaptcha::Challenge& challenge) {
    core::Json json = core::Json::object();
    json["id"] = challenge.id;
    json["gap"] = challenge.gap;
    return json;
}

// Arrays, numbers and other valid JSON that is not an object are turned away too, so callers can
// look up members directly.
std::optional<core::Json> _json_body(const httplib::Request& req) {
    auto body = core::parse_json(req.body);
    if (!body || !body->is_object()) {
        return std::nullopt;
    }
    return body;
}

// One malformed point rejects the whole track. An empty list passes here and is left for the
// captcha check to judge.
std::optional<std::vector<SliderCaptcha::DragPoint>> _drag_track(const core::Json& body) {
    const auto it = body.find("track");
    if (it == body.end() || !it->is_array() || it->size() > MAX_DRAG_POINTS) {
        return std::nullopt;
    }
    std::vector<SliderCaptcha::DragPoint> track;
    for (const auto& point : *it) {
        const auto x = point.is_object() ? core::json_real_member(point, "x") : std::nullopt;
        const auto t = point.is_object() ? core::json_real_member(point, "t") : std::nullopt;
        if (!x || !t) {
            return std::nullopt;
        }
        track.push_back({*x, *t});
    }
    return track;
}

// One item of a bet body, checked against the lottery; a refusal text when it is not valid.
core::Result<PlatformLedger::Stake> _stake_of(const core::Json& item,
                                              const core::LotteryDefinition& lottery,
                                              std::size_t index) {
    using StakeResult = core::Result<PlatformLedger::Stake>;
    // The index counts from 0 but the message counts from 1, so index 0 is reported as 第1注.
    const auto where = "投注内容错误(第" + std::to_string(index + 1) + "注)";
    if (!item.is_object() || core::json_text_member(item, "subGame") != "BALL") {
        return StakeResult::failure(where + ": subGame");
    }
    // "B3" gives position 3. A lone "B" has no digits to parse and gives none, and "B0" parses but
    // falls below the range tested next.
    const auto game = core::json_text_member(item, "game").value_or("");
    const auto position = game.size() > 1 && game[0] == 'B'
                              ? core::parse_whole_number(std::string_view(game).substr(1))
                              : std::nullopt;
    if (!position || *position < 1 || *position > lottery.position_count) {
        return StakeResult::failure(where + ": game");
    }
    const auto code =
        core::parse_whole_number(core::json_text_member(item, "contents").value_or(""));
    if (!code || *code < lottery.code_min || *code > lottery.code_max) {
        return StakeResult::failure(where + ": contents");
    }
    const auto amount = core::json_real_member(item, "amount");
    // The finite test is needed because NaN compares false both with 0 and with the limit and
    // would pass the other two tests.
    if (!amount || !std::isfinite(*amount) || *amount <= 0 || *amount > MAX_STAKE) {
        return StakeResult::failure(where + ": amount");
    }
    // Any finite odds pass here; whether they match the platform's is decided in place_bet, which
    // can then answer with the changed odds instead of a plain refusal.
    const auto odds = core::json_real_member(item, "odds");
    if (!odds || !std::isfinite(*odds)) {
        return StakeResult::failure(where + ": odds");
    }
    // Position and code have been held to the lottery's ranges above, which is what allows
    // narrowing them to int.
    return StakeResult::success(
        {static_cast<int>(*position), static_cast<int>(*code), *amount, *odds});
}

}  // namespace

PlatformService::PlatformService(const WorldOptions& options)
    : world_(options.period_seconds, options.seed),
      schedule_(world_, options.period_seconds),
      ledger_(
          world_,
          [&] {
              std::vector<PlatformAccount> accounts = {demo_platform_account()};
              if (!options.platform_accounts.empty()) {
                  auto loaded = load_platform_accounts(options.platform_accounts);
                  if (!loaded) {
                      throw std::runtime_error(loaded.error());
                  }
                  accounts.insert(accounts.end(), loaded->begin(), loaded->end());
              }
              return accounts;
          }(),
          options.data_dir.empty()
              ? std::nullopt
              : std::optional(std::filesystem::path(options.data_dir) / "platform_ledger.json")),
      sessions_(std::chrono::seconds(options.platform_idle_seconds)),
      faults_(PLATFORM_KINDS) {}

PlatformService::~PlatformService() { shut_down(); }

void PlatformService::shut_down() {
    faults_.shut_down();
    reloads_.shut_down();
    std::vector<std::thread> late;
    {
        const std::lock_guard lock(late_mutex_);
        late.swap(late_takes_);
    }
    for (auto& take : late) take.join();
}

void PlatformService::take_later(std::string account, const core::LotteryDefinition& lottery,
                                 std::string draw_number, std::int64_t period,
                                 std::vector<PlatformLedger::Stake> stakes, int delay_ms) {
    const std::lock_guard lock(late_mutex_);
    late_takes_.emplace_back([this, account = std::move(account), &lottery,
                              draw_number = std::move(draw_number), period,
                              stakes = std::move(stakes), delay_ms] {
        faults_.pause(delay_ms);
        const auto now = std::chrono::system_clock::now();
        const auto current = schedule_.current(now);
        // Past its period the platform takes it no more.
        if (current.period != period || current.status != PlatformSchedule::OPEN) return;
        (void)ledger_.place(account, lottery, draw_number, period, stakes, now);
    });
}

// The registered handlers keep a pointer to this service, so it must stay alive and in place for
// as long as the server may run them.
void PlatformService::mount(httplib::Server& server) {
    using Handler = void (PlatformService::*)(const httplib::Request&, httplib::Response&);
    const auto bind = [this](Handler handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            (this->*handler)(req, res);
        };
    };
    // Applies to the whole server: httplib itself answers 413 to a larger body, before a handler
    // here sees it.
    server.set_payload_max_length(MAX_BODY_BYTES);
    faults_.mount_admin(server);
    // "/" and "/home" lead to the sign-in page, keeping the lottery asked for.
    const auto to_sign_in = [this](const httplib::Request& req, httplib::Response& res) {
        if (begin(req, res, {}).answered) {
            return;
        }
        const auto* lottery = _lottery_param(req);
        // The id is taken from the catalogue entry, not from the query text, so an unknown lottery
        // is simply dropped from the target.
        res.set_redirect(lottery ? "/home/?lottery=" + lottery->platform_lottery_id : "/home/");
    };
    server.Get("/", to_sign_in);
    server.Get("/home", to_sign_in);
    server.Get("/home/", bind(&PlatformService::show_sign_in));
    server.Post("/home/captcha", bind(&PlatformService::check_captcha));
    server.Post("/home/login", bind(&PlatformService::sign_in));
    server.Post("/home/logout", bind(&PlatformService::sign_out));
    server.Get("/player/index", bind(&PlatformService::show_player));
    server.Get("/player/lottery", bind(&PlatformService::show_player));
    server.Get("/player/events", bind(&PlatformService::page_events));
    server.Get("/member/agreement", bind(&PlatformService::agreement));
    server.Get("/player/agreement", bind(&PlatformService::agreement));
    server.Get("/member/period", bind(&PlatformService::answer_period));
    server.Get("/member/odds", bind(&PlatformService::answer_odds));
    server.Post("/member/checklogin", bind(&PlatformService::answer_checklogin));
    server.Get("/web/rest/member/accountbalance", bind(&PlatformService::answer_balance));
    server.Get("/web/rest/member/userInfo", bind(&PlatformService::answer_user_info));
    server.Get("/web/rest/member/bets", bind(&PlatformService::answer_bets));
    server.Post("/web/rest/member/placebet", bind(&PlatformService::place_bet));
}

// When the returned turn is answered, the reply is already written and the handler must return at
// once. Otherwise the handler goes on and asks turn.is about the kinds it passed in. It has to run
// before the session lookup, because a fault may end that session.
PlatformService::Turn PlatformService::begin(const httplib::Request& req, httplib::Response& res,
                                             const std::set<std::string>& own_kinds) {
    Turn turn;
    // The filter passes over kinds meant for other handlers: a period request does not take a
    // waiting accept_slow, which stays for place_bet.
    turn.fault = faults_.take(req.path, [&](const Fault& candidate) {
        return own_kinds.contains(candidate.kind) || !HANDLER_KINDS.contains(candidate.kind);
    });
    if (!turn.fault) {
        return turn;
    }
    const auto& kind = turn.fault->kind;
    // Assumed answered from here on; only the last branch takes it back.
    turn.answered = true;
    if (faults_.answer_common(*turn.fault, res)) {
        return turn;
    }
    if (kind == "http_401") {
        _send(res, 401, unauthorized_reply());
    } else if (kind == "unauthorized") {
        // Same body as http_401 but with status 200, so a client has to read the body to notice
        // the refusal.
        _send(res, 200, unauthorized_reply());
    } else if (kind == "http_406") {
        _send(res, 406, period_ended_reply());
    } else if (kind == "garbage") {
        res.set_content(GARBAGE_TEXT, "text/plain; charset=utf-8");
    } else if (kind == "html_page") {
        _send_page(res, sign_in_again_page());
    } else if (kind == "redirect_loop") {
        // The growing counter makes each target a new address on the same path, so the chain
        // continues for as long as the fault is taken again.
        res.set_redirect(req.path + "?loop=" + std::to_string(++redirects_));
    } else {
        if (kind == "session_expired") {
            // The session is ended before the handler looks it up, so the handler then gives its
            // own signed-out answer.
            end_session_of(req);
        }
        turn.answered = false;  // "slow", "session_expired" and the handler's own kinds
    }
    return turn;
}

// Finds the session without writing a reply, for handlers that have their own answer for
// signed-out visitors. An olid in the query is optional, but one that differs from the session's
// makes the request count as signed out.
std::optional<PlatformSession> PlatformService::member_of(const httplib::Request& req) {
    // The member area reads its own ticket cookie; everything else the site-wide one.
    const bool member_path = core::starts_with(req.path, "/member/");
    auto session =
        sessions_.by_ticket(_cookie(req, member_path ? MEMBER_TICKET_COOKIE : TICKET_COOKIE));
    if (!session) {
        return std::nullopt;
    }
    // Identifiers in the query must be this session's.
    if (req.has_param(OLID_COOKIE) && req.get_param_value(OLID_COOKIE) != session->olid) {
        return std::nullopt;
    }
    return session;
}

// On an empty result the 401 has already been sent, so the caller only has to return.
std::optional<PlatformSession> PlatformService::require_member(const httplib::Request& req,
                                                               httplib::Response& res) {
    auto session = member_of(req);
    if (!session) {
        _send(res, 401, unauthorized_reply());
    }
    return session;
}

// Each ticket is looked up separately, since the two cookies may be absent or belong to different
// sessions.
void PlatformService::end_session_of(const httplib::Request& req) {
    for (const char* cookie : {TICKET_COOKIE, MEMBER_TICKET_COOKIE}) {
        if (const auto session = sessions_.by_ticket(_cookie(req, cookie))) {
            sessions_.end(session->olid);
        }
    }
    // Still needed after the loop for a request that carries the olid but no ticket that opens a
    // session.
    sessions_.end(_cookie(req, OLID_COOKIE));
}

void PlatformService::show_sign_in(const httplib::Request& req, httplib::Response& res) {
    if (begin(req, res, {}).answered) {
        return;
    }
    // Each view issues a new challenge, so a stored copy of the page would show one that may
    // already be used.
    res.set_header("Cache-Control", "no-store");
    _send_page(res, sign_in_page(captcha_.issue(), _page_lottery(req).platform_lottery_id));
}

void PlatformService::check_captcha(const httplib::Request& req, httplib::Response& res) {
    if (begin(req, res, {}).answered) {
        return;
    }
    const auto body = _json_body(req);
    const auto track = body ? _drag_track(*body) : std::nullopt;
    const auto id = body ? core::json_text_member(*body, "id") : std::nullopt;
    // Stands as the result when the id or the track is missing or malformed, so bad requests and
    // failed drags share one reply below.
    auto ticket = core::Result<std::string>::failure("malformed request");
    if (id && track) {
        ticket = captcha_.check(*id, *track);
    }
    core::Json reply = core::Json::object();
    reply["success"] = ticket.ok();
    if (ticket) {
        // The page sends this ticket back in the "captcha" field of its sign-in request, where
        // sign_in redeems it.
        reply["ticket"] = *ticket;
    } else {
        reply["message"] = "验证失败，请重新拖动滑块";
        reply["captcha"] = _challenge_json(captcha_.issue());
    }
    _send(res, 200, reply);
}

void PlatformService::sign_in(const httplib::Request& req, httplib::Response& res) {
    if (begin(req, res, {}).answered) {
        return;
    }
    // Refusals have status 200 and carry a new challenge, because the captcha ticket of this
    // attempt cannot be used again.
    const auto refuse = [&](const std::string& message) {
        core::Json reply = refusal(message);
        reply["captcha"] = _challenge_json(captcha_.issue());
        _send(res, 200, reply);
    };
    const auto body = _json_body(req);
    if (!body) {
        refuse("请求格式错误");
        return;
    }
    const auto account = core::trim(core::json_text_member(*body, "account").value_or(""));
    const auto password = core::json_text_member(*body, "password").value_or("");
    // The ticket is used up by any attempt, so each try needs a fresh drag.
    if (!captcha_.redeem(core::json_text_member(*body, "captcha").value_or(""))) {
        refuse("请先完成滑块验证");
        return;
    }
    // An empty account, an unknown one and a wrong password share one message.
    if (account.empty() || !ledger_.check_password(account, password)) {
        refuse("账号或密码错误");
        return;
    }
    const auto* lottery =
        core::get_lottery_by_platform_id(core::json_text_member(*body, "lottery").value_or(""));
    const auto& target = lottery ? *lottery : core::LOTTERIES().front();
    // Reached only after both the captcha and the password have passed, so a failed attempt opens
    // no session and sets no cookies.
    const auto session = sessions_.open(account);
    _set_cookie(res, OLID_COOKIE, session.olid, "/");
    _set_cookie(res, SS_COOKIE, session.ss, "/");
    _set_ticket_cookies(res, session);
    core::Json reply = core::Json::object();
    reply["success"] = true;
    reply["username"] = account;
    reply["redirect"] = "/player/index?lottery=" + target.platform_lottery_id;
    _send(res, 200, reply);
}

// Does not call begin, so signing out neither meets nor takes a fault. The session is ended on the
// server as well as in the browser's cookies.
void PlatformService::sign_out(const httplib::Request& req, httplib::Response& res) {
    end_session_of(req);
    _clear_cookie(res, OLID_COOKIE, "/");
    _clear_cookie(res, SS_COOKIE, "/");
    _clear_cookie(res, TICKET_COOKIE, "/");
    _clear_cookie(res, MEMBER_TICKET_COOKIE, "/member");
    // Status 303 makes the browser follow the form's POST with a GET.
    res.set_redirect("/home/", 303);
}

void PlatformService::show_player(const httplib::Request& req, httplib::Response& res) {
    const auto turn = begin(req, res, {"period_closed", "period_redirect"});
    if (turn.answered) {
        return;
    }
    const auto& lottery = _page_lottery(req);
    const auto session = member_of(req);
    if (!session) {
        res.set_redirect("/home/?lottery=" + lottery.platform_lottery_id);
        return;
    }
    // The same instant is used for the period, balance and bets, so a draw that falls during this
    // request cannot show in one and not in another.
    const auto now = std::chrono::system_clock::now();
    auto current = schedule_.current(now);
    if (turn.is("period_closed")) {
        // Only the status changes; the close time still comes from the schedule.
        current.status = PlatformSchedule::CLOSED;
    }
    PlayerView view;
    view.account = session->account;
    view.lottery = &lottery;
    view.draw_number = schedule_.draw_number_of(lottery, current.period);
    view.status = current.status;
    view.close_time = core::format_local_time(current.close_time);
    view.balance = ledger_.balance(session->account, now).value_or(0);
    auto bets = ledger_.bets(session->account, now);
    // Reversed before cutting: of 30 bets the page keeps the last 20 of the ledger's order,
    // starting with the last. The minimum stops resize from adding blank bets to a shorter list.
    std::reverse(bets.begin(), bets.end());
    bets.resize(std::min(bets.size(), PLAYER_PAGE_BETS));
    view.recent_bets = std::move(bets);
    // Read while the page is built, so that a reload requested later gives a generation different
    // from the page's own.
    view.reload_generation = reloads_.generation(session->account);
    if (turn.is("period_redirect")) {
        // The page goes to itself anew when the period now taking bets is drawn.
        view.redirect_after_ms = std::max<long long>(
            0,
            std::chrono::duration_cast<std::chrono::milliseconds>(current.draw_time - now).count());
    }
    res.set_header("Cache-Control", "no-store");
    _send_page(res, player_page(view));
}

void PlatformService::page_events(const httplib::Request& req, httplib::Response& res) {
    // No fault is taken here: a page waiting in the background must not use up a test's faults.
    const auto session = member_of(req);
    core::Json reply = core::Json::object();
    if (!session) {
        reply["reload"] = false;
        reply["generation"] = 0;
        _send(res, 200, reply);
        return;
    }
    // A missing or unreadable "since" counts as generation 0.
    const auto seen = static_cast<std::uint64_t>(
        core::parse_whole_number(req.get_param_value("since")).value_or(0));
    // Holds the request, and the server thread serving it, for up to PAGE_EVENTS_HOLD. A page that
    // has seen 3 is told to reload once the generation is 4; if it is still 3, reload is false.
    const auto now = reloads_.wait(session->account, seen, PAGE_EVENTS_HOLD);
    reply["reload"] = now != seen;
    reply["generation"] = now;
    _send(res, 200, reply);
}

// Gives out the ticket cookies again from the olid and _SS_ pair, so a browser that lost its
// tickets can go on without a new sign-in. An olid in the query wins over the cookie, while the
// other half comes from the cookie alone.
void PlatformService::agreement(const httplib::Request& req, httplib::Response& res) {
    if (begin(req, res, {}).answered) {
        return;
    }
    const auto olid =
        req.has_param(OLID_COOKIE) ? req.get_param_value(OLID_COOKIE) : _cookie(req, OLID_COOKIE);
    const auto session = sessions_.by_ids(olid, _cookie(req, SS_COOKIE));
    if (!session) {
        _send(res, 401, unauthorized_reply());
        return;
    }
    _set_ticket_cookies(res, *session);
    core::Json reply = core::Json::object();
    reply["success"] = true;
    reply["message"] = "协议已确认";
    _send(res, 200, reply);
}

void PlatformService::answer_period(const httplib::Request& req, httplib::Response& res) {
    const auto turn = begin(req, res, {"period_closed"});
    // The order matters: require_member may write a 401, which would overwrite the reply of a
    // fault that has already answered.
    if (turn.answered || !require_member(req, res)) {
        return;
    }
    const auto* lottery = _lottery_param(req);
    if (!lottery) {
        _send(res, 200, refusal("彩种不存在"));
        return;
    }
    const auto now = std::chrono::system_clock::now();
    auto current = schedule_.current(now);
    if (turn.is("period_closed")) {
        current.status = PlatformSchedule::CLOSED;
    }
    _send(res, 200, period_reply(*lottery, schedule_, current, now));
}

void PlatformService::answer_odds(const httplib::Request& req, httplib::Response& res) {
    if (begin(req, res, {}).answered || !require_member(req, res)) {
        return;
    }
    const auto* lottery = _lottery_param(req);
    _send(res, 200, lottery ? odds_reply(*lottery) : refusal("彩种不存在"));
}

void PlatformService::answer_balance(const httplib::Request& req, httplib::Response& res) {
    if (begin(req, res, {}).answered) {
        return;
    }
    if (const auto session = require_member(req, res)) {
        // An account without a balance in the ledger is reported as 0, not as an error.
        const auto balance = ledger_.balance(session->account, std::chrono::system_clock::now());
        _send(res, 200, balance_reply(balance.value_or(0)));
    }
}

void PlatformService::answer_user_info(const httplib::Request& req, httplib::Response& res) {
    if (begin(req, res, {}).answered) {
        return;
    }
    // Uses member_of instead of require_member because this reply chooses between two statuses.
    const auto session = member_of(req);
    if (!session) {
        // A ticket that no longer opens a session is forbidden; no ticket at all unauthorized.
        _send(res, _cookie(req, TICKET_COOKIE).empty() ? 401 : 403, unauthorized_reply());
        return;
    }
    const auto balance = ledger_.balance(session->account, std::chrono::system_clock::now());
    _send(res, 200, user_info_reply(session->account, balance.value_or(0)));
}

void PlatformService::answer_checklogin(const httplib::Request& req, httplib::Response& res) {
    if (begin(req, res, {}).answered) {
        return;
    }
    if (const auto session = member_of(req)) {
        _send(res, 200, checklogin_reply(session->account));
        return;
    }
    // Being signed out is an ordinary answer here, with status 200 and success false.
    core::Json reply = core::Json::object();
    reply["success"] = false;
    reply["message"] = "未登录";
    _send(res, 200, reply);
}

void PlatformService::answer_bets(const httplib::Request& req, httplib::Response& res) {
    if (begin(req, res, {}).answered) {
        return;
    }
    if (const auto session = require_member(req, res)) {
        // The whole list in the ledger's own order, unlike the shortened and reversed one on the
        // player page.
        _send(res, 200,
              bets_reply(ledger_.bets(session->account, std::chrono::system_clock::now())));
    }
}

void PlatformService::place_bet(const httplib::Request& req, httplib::Response& res) {
    const auto turn = begin(req, res,
                            {"odds_changed", "period_closed", "accept_slow", "accept_drop",
                             "accept_reload", "take_late", "take_late_reload"});
    if (turn.answered) {
        return;
    }
    const auto session = require_member(req, res);
    if (!session) {
        return;
    }
    const auto body = _json_body(req);
    if (!body) {
        _send(res, 400, refusal("请求格式错误"));
        return;
    }
    const auto* lottery =
        core::get_lottery_by_platform_id(core::json_text_member(*body, "lottery").value_or(""));
    if (!lottery) {
        _send(res, 200, refusal("彩种不存在"));
        return;
    }
    const auto now = std::chrono::system_clock::now();
    const auto current = schedule_.current(now);
    const auto draw_number_field = body->find("drawNumber");
    const auto draw_number = draw_number_field == body->end()
                                 ? std::string()
                                 : core::trim(core::json_as_text(*draw_number_field));
    const auto period = schedule_.period_of(*lottery, draw_number);
    if (!period || *period > current.period) {
        _send(res, 200, refusal("期号错误: " + draw_number));
        return;
    }
    if (*period < current.period) {
        _send(res, 406, period_ended_reply());
        return;
    }
    if (turn.is("period_closed") || current.status == PlatformSchedule::CLOSED) {
        _send(res, 200, refusal("已封盘"));
        return;
    }
    if (current.status == PlatformSchedule::NOT_OPEN) {
        _send(res, 200, refusal("平台未开盘"));
        return;
    }

    const auto items = body->find("bets");
    if (items == body->end() || !items->is_array() || items->empty() ||
        items->size() > MAX_BET_ITEMS) {
        _send(res, 200, refusal("投注内容为空或过多"));
        return;
    }
    const double odds = PlatformSchedule::odds_of(*lottery);
    bool odds_differ = false;
    std::vector<PlatformLedger::Stake> stakes;
    for (std::size_t i = 0; i < items->size(); ++i) {
        auto stake = _stake_of((*items)[i], *lottery, i);
        if (!stake) {
            _send(res, 200, refusal(stake.error()));
            return;
        }
        odds_differ = odds_differ || std::abs(stake->odds - odds) > 1e-6;
        stakes.push_back(*stake);
        stakes.back().odds = odds;  // bets stand at the platform's odds
    }
    const auto ignore = body->find("ignore");
    const bool accept_odds = ignore != body->end() && ignore->is_boolean() && ignore->get<bool>();
    if (turn.is("odds_changed") || (odds_differ && !accept_odds)) {
        _send(res, 200, odds_changed_reply(*lottery));
        return;
    }
    const auto lose_the_reply = [&res] {
        res.set_content_provider(
            64, "application/json",
            [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    };
    if (turn.is("take_late") || turn.is("take_late_reload")) {
        take_later(session->account, *lottery, draw_number, *period, stakes, turn.fault->delay_ms);
        if (turn.is("take_late_reload")) {
            reloads_.reload(session->account);
            faults_.pause(turn.fault->delay_ms);
        }
        lose_the_reply();
        return;
    }
    const auto ids = ledger_.place(session->account, *lottery, draw_number, *period, stakes, now);
    if (!ids) {
        _send(res, 200, refusal(ids.error()));
        return;
    }
    const auto balance = ledger_.balance(session->account, now).value_or(0);
    // The bet stands from here on, whatever becomes of its reply.
    if (turn.is("accept_drop")) {
        lose_the_reply();
        return;
    }
    if (turn.is("accept_reload")) {
        reloads_.reload(session->account);
    }
    if (turn.is("accept_slow") || turn.is("accept_reload")) {
        faults_.pause(turn.fault->delay_ms);
    }
    _send(res, 200, bet_placed_reply(*lottery, draw_number, *ids, balance));
}

}  // namespace zelmoro::sandbox
