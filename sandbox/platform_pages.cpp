/*
 * Builds complete HTML pages as strings, with style and scripts inline. The page functions
 * assemble a body, escaping account and lottery names with html_escape, and _page wraps it in the
 * document shell. Server values reach the scripts through data- attributes, so the scripts stay
 * constant text. The sign-in script trades a slider drag for a ticket and sends it with the
 * password; the player script polls for reloads and can reopen the player page after a delay.
 */
#include "platform_pages.hpp"

#include "core/numbers.hpp"
#include "platform_schedule.hpp"

namespace zelmoro::sandbox {

namespace {

// The slider sizes feed the sign-in script: it measures the track (300px) and the handle (40px)
// and lets the handle travel from 0 to 260. A gap offset is a left position on that same scale, so
// the handle could not line up with one above 260.
const char* const PAGE_STYLE = R"(
body { font-family: "Noto Sans CJK SC", sans-serif; background: #f3f5f8; color: #222; margin: 0; }
main { width: 420px; margin: 60px auto; background: #fff; padding: 24px 32px;
       box-shadow: 0 2px 8px rgba(0,0,0,.12); }
h1 { font-size: 22px; margin: 0 0 18px; }
label { display: block; margin: 12px 0 4px; }
input { width: 300px; height: 30px; font-size: 16px; box-sizing: border-box; }
#captcha-track { position: relative; width: 300px; height: 40px; margin-top: 16px;
                 background: #e3e8ef; user-select: none; }
#captcha-gap { position: absolute; top: 0; width: 40px; height: 40px; background: #9aa7b8;
               box-shadow: inset 0 0 6px rgba(0,0,0,.5); }
#captcha-handle { position: absolute; left: 0; top: 0; width: 40px; height: 40px;
                  background: #2d7be5; cursor: grab; }
#captcha-hint { font-size: 13px; color: #666; margin: 6px 0 14px; }
#login-button { width: 300px; height: 36px; font-size: 16px; background: #2d7be5; color: #fff;
                border: 0; }
#login-error { color: #c0392b; min-height: 20px; margin-top: 10px; }
table { border-collapse: collapse; width: 100%; margin-top: 12px; font-size: 14px; }
td, th { border-bottom: 1px solid #ddd; padding: 4px; text-align: left; }
nav a { margin-right: 10px; }
)";

// The page script: records the drag, posts it, and signs in with the ticket it earns.
const char* const SIGN_IN_SCRIPT = R"(
(function () {
  var track = document.getElementById('captcha-track');
  var gap = document.getElementById('captcha-gap');
  var handle = document.getElementById('captcha-handle');
  var hint = document.getElementById('captcha-hint');
  var error = document.getElementById('login-error');
  var maxLeft = track.clientWidth - handle.offsetWidth;
  var challenge = track.getAttribute('data-challenge');
  var ticket = '';
  var drag = null;

  function post(path, body) {
    return fetch(path, {method: 'POST', credentials: 'same-origin',
                        headers: {'Content-Type': 'application/json'},
                        body: JSON.stringify(body)})
      .then(function (reply) { return reply.json(); });
  }
  function freshChallenge(next) {
    if (next) {
      challenge = next.id;
      gap.style.left = next.gap + 'px';
    }
    ticket = '';
    handle.style.left = '0px';
    hint.textContent = '请按住滑块，拖动到缺口处';
  }
  handle.addEventListener('mousedown', function (event) {
    if (ticket) return;
    drag = {startX: event.clientX, startT: performance.now(), moves: []};
    event.preventDefault();
  });
  document.addEventListener('mousemove', function (event) {
    if (!drag) return;
    var left = Math.max(0, Math.min(maxLeft, event.clientX - drag.startX));
    handle.style.left = left + 'px';
    drag.moves.push({x: left, t: Math.round(performance.now() - drag.startT)});
  });
  document.addEventListener('mouseup', function () {
    if (!drag) return;
    var moves = drag.moves;
    drag = null;
    post('/home/captcha', {id: challenge, track: moves}).then(function (reply) {
      if (reply.success) {
        ticket = reply.ticket;
        hint.textContent = '验证通过';
        error.textContent = '';
      } else {
        error.textContent = reply.message || '验证失败，请重试';
        freshChallenge(reply.captcha);
      }
    }).catch(function () {
      error.textContent = '网络错误，请重试';
      freshChallenge(null);
    });
  });
  function signIn() {
    var account = document.getElementById('account').value.trim();
    var password = document.getElementById('password').value;
    if (!account || !password) { error.textContent = '请输入账号和密码'; return; }
    if (!ticket) { error.textContent = '请先完成滑块验证'; return; }
    post('/home/login', {account: account, password: password, captcha: ticket,
                         lottery: track.getAttribute('data-lottery')}).then(function (reply) {
      if (reply.success) {
        window.location.href = reply.redirect;
      } else {
        error.textContent = reply.message || '登录失败';
        freshChallenge(reply.captcha);
      }
    }).catch(function () { error.textContent = '网络错误，请重试'; });
  }
  document.getElementById('login-button').addEventListener('click', signIn);
  document.getElementById('password').addEventListener('keydown', function (event) {
    if (event.key === 'Enter') signIn();
  });
})();
)";

// `body_attributes` go into the body's tag as they are, each with its leading space.
std::string _page(const std::string& title, const std::string& body,
                  const std::string& body_attributes = {}) {
    // The title is escaped here, so callers pass it raw. The body is inserted untouched, so text
    // inside it must already be escaped.
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" +
           html_escape(title) + "</title><style>" + PAGE_STYLE + "</style></head><body" +
           body_attributes + ">" + body + "</body></html>\n";
}

const char* _status_text(int status) {
    switch (status) {
        case PlatformSchedule::OPEN:
            return "开盘中";
        case PlatformSchedule::CLOSED:
            return "已封盘";
        default:
            return "未开盘";
    }
}

const char* _state_text(PlacedBet::State state) {
    switch (state) {
        case PlacedBet::State::won:
            return "中奖";
        case PlacedBet::State::lost:
            return "未中";
        // With no default label, a compiler that checks enum switches can point out a state added
        // later.
        case PlacedBet::State::pending:
            break;
    }
    return "待开奖";
}

}  // namespace

// Works in one pass, so the ampersands it writes are not escaped again: a<b becomes a&lt;b. Apply
// it once per value, as a second call would turn &lt; into &amp;lt;. UTF-8 text comes through
// intact, because the bytes of multi-byte characters never equal the five characters handled here.
std::string html_escape(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// The markup and SIGN_IN_SCRIPT depend on each other through element ids and data- attributes. The
// script posts the data-challenge id with the recorded drag to /home/captcha and keeps the ticket
// a success returns. Signing in posts account, password, ticket and data-lottery to /home/login
// and follows the redirect in the reply. A refusal at either step clears the ticket and resets the
// handle; a `captcha` member in that reply replaces the challenge id and moves the gap.
std::string sign_in_page(const SliderCaptcha::Challenge& challenge, const std::string& lottery) {
    // The script comes last because it looks up the track, handle and other elements as soon as it
    // runs.
    const std::string body =
        "<main><h1>会员登录</h1>"
        "<label for=\"account\">账号</label>"
        "<input id=\"account\" name=\"account\" autocomplete=\"username\">"
        "<label for=\"password\">密码</label>"
        "<input id=\"password\" name=\"password\" type=\"password\" "
        "autocomplete=\"current-password\">"
        "<div id=\"captcha-track\" data-challenge=\"" +
        html_escape(challenge.id) + "\" data-lottery=\"" + html_escape(lottery) +
        "\"><div id=\"captcha-gap\" style=\"left: " + std::to_string(challenge.gap) +
        "px\"></div><div id=\"captcha-handle\"></div></div>"
        "<div id=\"captcha-hint\">请按住滑块，拖动到缺口处</div>"
        "<button id=\"login-button\" type=\"button\">登录</button>"
        "<div id=\"login-error\"></div></main><script>" +
        SIGN_IN_SCRIPT + "</script>";
    return _page("会员登录", body);
}

namespace {

// Waits on /player/events for a reload the platform asks of its pages.
const char* const PLAYER_SCRIPT = R"(
(function () {
  var seen = Number(document.body.getAttribute('data-reloads'));
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  async function watch() {
    for (;;) {
      var asked = Date.now();
      try {
        var reply = await fetch('/player/events?since=' + seen, {credentials: 'same-origin'});
        var event = await reply.json();
        if (event.reload) { location.reload(); return; }
        seen = event.generation;
      } catch (e) {}
      if (Date.now() - asked < 1000) await sleep(2000);
    }
  }
  watch();
  var redirect = document.body.getAttribute('data-redirect-ms');
  if (redirect) {
    setTimeout(function () {
      location.replace('/player/index?lottery=' + document.body.getAttribute('data-lottery'));
    }, Number(redirect));
  }
})();
)";

}  // namespace

// The lottery pointers of the view and of each bet must be set, as they are dereferenced.
// PLAYER_SCRIPT keeps asking /player/events with the last generation it knows: a reload event
// reloads the page, another answer updates the generation. If a round took under a second, it
// pauses two seconds, so quick failures do not become a flood of requests.
std::string player_page(const PlayerView& view) {
    std::string nav = "<nav>";
    for (const auto& lottery : core::LOTTERIES()) {
        nav += "<a href=\"/player/index?lottery=" + lottery.platform_lottery_id + "\">" +
               html_escape(lottery.name) + "</a>";
    }
    nav += "</nav>";
    std::string rows;
    // Rows keep the order of recent_bets, so newest first has to come from the caller. A pending
    // bet shows a zero payout, the field's default.
    for (const auto& bet : view.recent_bets) {
        rows += "<tr><td>" + html_escape(bet.lottery->name) + "</td><td>" +
                html_escape(bet.draw_number) + "</td><td>B" + std::to_string(bet.position) +
                "</td><td>" + std::to_string(bet.code) + "</td><td>" +
                core::format_fixed(bet.amount) + "</td><td>" + core::format_fixed(bet.odds) +
                "</td><td>" + _state_text(bet.state) + "</td><td>" +
                core::format_fixed(bet.payout) + "</td></tr>";
    }
    const std::string body =
        "<main><h1 id=\"lottery-name\">" + html_escape(view.lottery->name) + "</h1>" + nav +
        "<p>账号 <span id=\"member-account\">" + html_escape(view.account) +
        "</span>　余额 <span id=\"member-balance\">" + core::format_fixed(view.balance) +
        "</span> 元</p><p>当前期号 <span id=\"draw-number\">" + html_escape(view.draw_number) +
        "</span>　<span id=\"period-status\">" + _status_text(view.status) + "</span>　封盘时间 " +
        html_escape(view.close_time) +
        "</p><table><tr><th>彩种</th><th>期号</th><th>位置</th><th>号码</th><th>金额</th>"
        "<th>赔率</th><th>状态</th><th>派彩</th></tr>" +
        rows +
        "</table><form method=\"post\" action=\"/home/logout\"><button type=\"submit\">退出登录"
        "</button></form></main><script>" +
        PLAYER_SCRIPT + "</script>";
    // The page starts polling from this generation. If it is 4 and a fifth reload is asked before
    // the first poll, PageReloads::wait given 4 finds 5 and returns at once, so the reload is not
    // lost.
    std::string attributes = " data-lottery=\"" + html_escape(view.lottery->platform_lottery_id) +
                             "\" data-reloads=\"" + std::to_string(view.reload_generation) + "\"";
    // Without a value the attribute is left out and the script sets no timer. A value of 0 still
    // redirects, because the string "0" counts as true in JavaScript; 5000 redirects after five
    // seconds.
    if (view.redirect_after_ms) {
        attributes += " data-redirect-ms=\"" + std::to_string(*view.redirect_after_ms) + "\"";
    }
    // The lottery name goes in raw because _page escapes the title.
    return _page(view.lottery->name + " - 会员中心", body, attributes);
}

// Constant text, so nothing needs escaping. It has no sign-in form of its own; the link to /home/
// leads back to one.
std::string sign_in_again_page() {
    return _page("会员登录",
                 "<main><h1>会员登录</h1><p>登录已超时，请重新登录。</p>"
                 "<p><a href=\"/home/\">返回登录页</a></p></main>");
}

}  // namespace zelmoro::sandbox
