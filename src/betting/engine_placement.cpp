// Placement of one decided bet: the deadline, the stake, the simulated record or the real bet
// and what its answer leaves in the books.
#include <algorithm>
#include <chrono>

#include "betting/engine_tick.hpp"
#include "betting/hint_text.hpp"
#include "betting/stake_ladder.hpp"
#include "core/numbers.hpp"

namespace zelmoro::betting {

using core::BetMode;
using core::BetRecord;
using core::BetStatus;
using platform::BetFailure;

namespace {

constexpr int REAL_DEADLINE_BUFFER = 10;
constexpr int SIMULATE_DEADLINE_BUFFER = 2;
// The remark of a real bet between its intent and the platform's reply.
constexpr const char* SENDING_NOTE = "结果未确认：投注请求已发出，等待平台答复";

}  // namespace

std::optional<std::string> AutoBetEngine::_place_bet(TickContext& ctx, const BetRequest& request) {
    // Stopped or restarted while the codes were being chosen: place nothing.
    if (!running_.load()) {
        ctx.stopped_while_choosing = true;
        return message();
    }
    if (!_run_unchanged(ctx)) {
        return std::nullopt;
    }
    const core::AppSettings& s = ctx.settings();
    EngineState& w = ctx.work;
    const bool real = w.mode == BetMode::REAL;
    const auto set_status = [&](const std::string& text) {
        if (request.status_setter) {
            request.status_setter(w, text);
        } else if (is_ai_strategy(s)) {
            w.ai_plan.status_message = text;
        }
    };

    if (const auto& deadline = ctx.period_closes) {
        const double seconds_left =
            std::chrono::duration<double>(*deadline - clock_->now()).count();
        if (seconds_left <= 0) {
            std::string text = "本期已封盘，等待下一期";
            set_status(text);
            w.last_bet_issue = request.issue;
            _log(core::RunEvent::DECISION, "期号 " + request.issue + " 不投注：" + text);
            return text;
        }
        const int buffer = real ? REAL_DEADLINE_BUFFER : SIMULATE_DEADLINE_BUFFER;
        if (seconds_left < buffer) {
            std::string text = "距封盘不足" + std::to_string(buffer) + "秒，跳过本期";
            set_status(text);
            _log(core::RunEvent::DECISION, "期号 " + request.issue + " 暂不投注：" + text);
            return text;
        }
    }

    const double ladder_unit = current_unit_amount(s.martingale_amounts, w.martingale_index);
    const Stake stake = cap_stake(ladder_unit, s.guard_stake_cap);
    const double unit = stake.unit;
    const std::string cap_note = stake.capped ? "|" + stake_cap_mark(s.guard_stake_cap) : "";
    const int count = static_cast<int>(request.codes.size());
    const double total = core::round_to(unit * count, 2);
    const double odds = _resolve_odds(ctx, request.pos, request.codes, std::nullopt);
    const std::string mode_label(core::label_of(w.mode));
    std::string remark = mode_label + "|" + request.plan_label + "|" + request.decision_message;
    if (!request.ai_msg.empty()) {
        remark += "|" + request.ai_msg;
    }
    remark += cap_note;

    BetRecord record;
    record.issue = request.issue;
    record.position = request.pos;
    record.position_name = request.pos_name;
    record.code_count = count;
    record.codes = request.codes;
    record.unit_amount = unit;
    record.amount = total;
    record.odds = odds;
    record.bet_mode = std::string(core::value_of(w.mode));

    record.lottery = s.lot_code;
    record.id = sources_.random->record_id();
    record.bet_time = core::format_local_time(clock_->now());
    record.status = BetStatus::PENDING;
    // The day file the bet goes into, kept for its completion across midnight.
    const core::Day day = core::local_day(clock_->now());
    const std::string where = "期号 " + record.issue + " " + request.pos_name + " ";

    std::string platform_note;
    std::string platform_message;
    bool outcome_unknown = false;
    if (real) {
        // In the books before it leaves: a program that dies while the request is on its way
        // finds the bet on its next start and finds out what became of it.
        record.remark = "真实|" + request.plan_label + "|" + SENDING_NOTE + cap_note;
        record.unconfirmed = core::UnconfirmedBet{request.issue, platform_->read_balance()};
        if (const auto written = records_->add_record(record, day); !written.ok()) {
            ctx.record_unwritten = true;
            _log(core::RunEvent::ERROR, where + "投注记录无法写入，本期未投注：" + written.error());
            return std::nullopt;
        }
        run_bets_.insert(record.id);
        const auto result = platform_->place_bet(request.issue, request.pos, request.codes, unit,
                                                 s.platform_lottery_id, false);
        if (!result.draw_number.empty()) {
            record.issue = result.draw_number;
        }
        if (result.odds_used && *result.odds_used > 0) {
            record.odds = *result.odds_used;
        }
        record.remark = "真实|" + request.plan_label + "|" + result.message + cap_note;
        platform_note = " · 平台：" + result.message;
        platform_message = result.message;
        if (result.sent) {
            // Whatever became of it, a bet that may have reached the platform is never sent
            // for this period again.
            w.last_bet_issue = record.issue;
            w.last_bet_feed_issue = request.issue;
        }
        outcome_unknown = !result.success && result.failure == BetFailure::OUTCOME_UNKNOWN;
        if (!result.success && !outcome_unknown) {
            // Plainly refused: nothing stands, and the refusal is recorded as its kind says.
            run_bets_.erase(record.id);
            _withdraw(day, record.id);
            record.unconfirmed.reset();
            return _record_failure(ctx, request, std::move(record), result, set_status);
        }
        if (result.success) {
            record.unconfirmed.reset();
        }
        const auto completed = records_->update_records(day, [&](std::vector<BetRecord>& records) {
            const auto intent = std::find_if(records.begin(), records.end(),
                                             [&](const BetRecord& r) { return r.id == record.id; });
            // Deleted meanwhile: the bet may stand all the same, so it goes back.
            if (intent == records.end()) {
                records.insert(records.begin(), record);
            } else {
                *intent = record;
            }
            return true;
        });
        if (!completed.ok()) {
            // The intent stays in the file and is found out once the period has closed.
            ctx.record_unwritten = true;
            _log(core::RunEvent::ERROR, where + "投注记录无法写入：" + completed.error() +
                                            "（平台已接受此注）" + platform_note);
            ctx.unrecorded_bet = "真实投注已在平台下单，但投注记录无法写入（" + completed.error() +
                                 "）：期号 " + record.issue + " 金额 " +
                                 core::format_amount(total) + " 元，请到平台核对";
            std::lock_guard lock(state_mutex_);
            unrecorded_bets_.push_back(*ctx.unrecorded_bet);
        }
    } else {
        record.remark = std::move(remark);
        // A simulated bet that cannot be written is simply tried again.
        if (const auto written = records_->add_record(record, day); !written.ok()) {
            ctx.record_unwritten = true;
            _log(core::RunEvent::ERROR, where + "投注记录无法写入：" + written.error());
            return std::nullopt;
        }
        run_bets_.insert(record.id);
    }
    w.last_bet_issue = record.issue;
    w.last_bet_feed_issue = request.issue;
    w.session_fail_issue.clear();
    w.period_fail_issue.clear();
    w.session_loss = SessionLoss::NONE;
    w.session_loss_periods = 0;
    w.session_loss_issue.clear();
    std::string cap_notice =
        stake.capped ? stake_cap_notice(s.guard_stake_cap, ladder_unit) : std::string();
    if (!cap_notice.empty() && cap_notice != w.guards.stake_cap_notice) {
        _log(core::RunEvent::GUARD, cap_notice);
    }
    w.guards.stake_cap_notice = std::move(cap_notice);
    if (request.on_placed) {
        request.on_placed(w);
    }
    if (ctx.unrecorded_bet) {
        return ctx.unrecorded_bet;
    }
    if (outcome_unknown) {
        // Kept pending, but settled only once the platform's balance has told, after the
        // period has closed; until then the run bets no further.
        std::string text = "真实投注结果未确认：期号 " + record.issue +
                           " 的注单将在本期封盘后按平台余额核对（" + platform_message + "）";
        _log(core::RunEvent::BET, where + "结果未确认" + platform_note);
        set_status(text);
        return text;
    }
    const std::string ai_note = request.ai_msg.empty() ? "" : " · " + request.ai_msg;
    std::string placed =
        mode_label + "：" + request.decision_message + " [" + join_codes(request.codes) + "]" +
        ai_note + " 单注" + core::format_amount(unit) + "×" + std::to_string(count) + "=" +
        core::format_amount(total) + "元 赔率" + core::format_fixed(record.odds, 3) +
        (stake.capped ? " · " + stake_cap_mark(s.guard_stake_cap) : "");
    _log(core::RunEvent::BET, where + placed + platform_note);
    return placed;
}

void AutoBetEngine::_withdraw(core::Day day, const std::string& record_id) {
    const auto removed = records_->update_records(day, [&](std::vector<BetRecord>& records) {
        return std::erase_if(records, [&](const BetRecord& r) { return r.id == record_id; }) > 0;
    });
    // Left in the file, it is found out as not placed once its period has closed.
    if (!removed.ok()) {
        _log(core::RunEvent::ERROR, "未发出的投注记录无法撤回：" + removed.error());
    }
}

std::optional<std::string> AutoBetEngine::_record_failure(
    TickContext& ctx, const BetRequest& request, BetRecord record,
    const platform::PlaceBetResult& result,
    const std::function<void(const std::string&)>& set_status) {
    EngineState& w = ctx.work;
    const std::string& message = result.message;
    record.id = sources_.random->record_id();
    record.bet_time = core::format_local_time(clock_->now());
    record.status = BetStatus::FAILED;
    record.win_amount = 0.0;
    record.profit_loss = 0.0;
    set_status(message);
    // A failure record that cannot be written changes nothing else: the message still tells.
    const auto add = [this, &record] { (void)records_->add_record(record).ok(); };
    // One failure record per issue for the kinds that retry the same period.
    const auto add_once = [&](std::string& marker) {
        if (marker != record.issue) {
            add();
            marker = record.issue;
        }
    };

    const auto refused = [&](std::string text) {
        _log(core::RunEvent::BET, "期号 " + record.issue + " " + request.pos_name + " [" +
                                      join_codes(request.codes) + "] " + text);
        return text;
    };

    // The session is gone: retried while the window recovers it, for a few periods, then the
    // run stops instead of failing every period for ever.
    if (result.session_loss != SessionLoss::NONE) {
        add_once(w.session_fail_issue);
        w.session_loss = result.session_loss;
        if (w.session_loss_issue != request.issue) {
            w.session_loss_issue = request.issue;
            ++w.session_loss_periods;
        }
        const std::string which(describe(result.session_loss));
        if (w.session_loss_periods >= SESSION_LOSS_PERIODS_MAX) {
            std::string reason = "真实投注已停止：" + which + "，连续" +
                                 std::to_string(w.session_loss_periods) + "期未能恢复（" + message +
                                 "），请检查网络后重新点击浏览器登录";
            stop(StopReason{StopKind::SESSION_LOST, refused(reason)});
            return reason;
        }
        return refused("真实投注未成功：" + message + "（下一期将重试） · " + which +
                       "，正在恢复会话");
    }
    w.session_loss = SessionLoss::NONE;
    switch (result.failure) {
        case BetFailure::SESSION:
            add_once(w.session_fail_issue);
            return refused("真实投注未成功：" + message + "（下一期将重试）");
        case BetFailure::PERIOD_CLOSED:
        // The platform is past the period decided for: it is skipped, the next one decided anew.
        case BetFailure::PERIOD_MOVED:
            if (!result.sent) {
                w.last_bet_issue = request.issue;
            }
            return refused("真实投注跳过：" + message + "（等待下一期）");
        case BetFailure::PLATFORM_PERIOD:
            add_once(w.period_fail_issue);
            return refused("真实投注未成功：" + message + "（等待平台开盘后将重试）");
        case BetFailure::REJECTED:
        case BetFailure::OUTCOME_UNKNOWN:
            break;
    }
    add();
    w.last_bet_issue = record.issue;
    std::string reason = refused("真实投注失败：" + message);
    stop(StopReason{StopKind::BET_FAILED, reason});
    return reason;
}

}  // namespace zelmoro::betting
