#include "replay/replay_runner.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <utility>

#include "betting/auto_bet_engine.hpp"
#include "core/catalogue.hpp"
#include "core/os/thread_priority.hpp"
#include "core/records_store.hpp"
#include "core/settings_file.hpp"
#include "core/text.hpp"
#include "core/utf8_path.hpp"
#include "replay/expert_history.hpp"
#include "replay/report_export.hpp"

namespace zelmoro::replay {
namespace {

// A longer range is surely a slip of the hand.
constexpr int MAX_DAYS = 366;

using ExpertKey = std::pair<int, int>;  // user id, position

bool is_expert(const core::AppSettings& s) {
    return core::normalize_bet_strategy(s.bet_strategy) == "expert";
}

// prepare fills the table map and replay_set looks it up through this same key. Two sets that
// follow the same user at the same position therefore share one fetched table.
ExpertKey expert_key(const core::AppSettings& s, const std::string& lot_code) {
    return {core::resolve_expert_user_id(s.expert_plan, lot_code), s.bet_position};
}

// Null for a code the catalogue lacks, which prepare turns into a failure before it fetches
// anything.
const core::LotteryDefinition* find_lottery(const std::string& lot_code) {
    for (const auto& lottery : core::LOTTERIES()) {
        if (lottery.lot_code == lot_code) return &lottery;
    }
    return nullptr;
}

bool valid_ladder(const std::vector<double>& ladder) {
    return !ladder.empty() && std::all_of(ladder.begin(), ladder.end(), core::ladder_holds);
}

// The engine's history of a replayed day: its draws up to the clock's time, newest first, as
// the tail of the whole day's list.
core::DrawHistory drawn_by(const std::shared_ptr<const std::vector<core::DrawRecord>>& newest_first,
                           const std::string& now) {
    // Needs the newest-first order: draws later than the clock form the head of the list. With
    // draws at 12:10, 12:05 and 12:00 and the clock at 12:05, the offset is 1 and the history
    // begins with the 12:05 draw itself.
    const auto not_yet =
        std::partition_point(newest_first->begin(), newest_first->end(),
                             [&](const core::DrawRecord& draw) { return draw.open_time > now; });
    return {newest_first, static_cast<std::size_t>(not_yet - newest_first->begin())};
}

// The window's thread keeps its turn on a machine whose every core replays. Best effort: a
// refusal only means the replay competes with the window as an equal.
void yield_cores_to_the_window() { core::os::lower_this_thread_priority(); }

// An upper bound: an inference and an adjustment for every period of an AI set, an
// adjustment for every period of an expert set whose code counts differ.
int chat_requests_bound(const core::AppSettings& s, int periods) {
    // A key of nothing but blanks counts as no key.
    if (core::trim(s.deepseek_api_key).empty()) return 0;
    if (is_expert(s)) return s.bet_code_count > 0 ? periods : 0;
    // Over 200 periods, equal code counts give a bound of 200 requests and different counts give
    // 400.
    return periods * (s.ai_plan_code_count == s.bet_code_count ? 1 : 2);
}

}  // namespace

core::Result<core::AppSettings> settings_for_lottery(const SettingsSet& set,
                                                     const std::string& lot_code) {
    using R = core::Result<core::AppSettings>;
    const auto* lottery = find_lottery(lot_code);
    if (!lottery) return R::failure("未知彩种 " + lot_code);
    const auto& s = set.settings;
    const std::string where = "设置「" + set.label + "」";
    if (s.bet_position < 1 || s.bet_position > lottery->position_count) {
        return R::failure(where + "的投注位置 " + std::to_string(s.bet_position) + " 不在" +
                          lottery->name + "的 1–" + std::to_string(lottery->position_count) +
                          " 位之内");
    }
    const int codes = lottery->code_max - lottery->code_min + 1;
    for (const int count : {s.bet_code_count, s.ai_plan_code_count}) {
        if (count < 1 || count > codes) {
            return R::failure(where + "的码数 " + std::to_string(count) + " 不在" + lottery->name +
                              "的 1–" + std::to_string(codes) + " 码之内");
        }
    }
    core::AppSettings made = s;
    made.lot_code = lottery->lot_code;
    made.platform_lottery_id = lottery->platform_lottery_id;
    made.expert_plan = core::normalize_expert_plan(s.expert_plan, lottery->lot_code);
    return R::success(std::move(made));
}

struct ReplayRunner::Tables {
    std::map<ExpertKey, ExpertHistory> experts;
    // The first period every followed table covers; absent without an expert set.
    std::optional<std::int64_t> first_period;
    // Days of the plan that are not on disk (today's), newest first, by the plan's index.
    std::map<std::size_t, std::shared_ptr<const std::vector<core::DrawRecord>>> held;
};

namespace {

// The draws (oldest first) the tables cover: from the draw before the first covered period,
// whose tick bets on that period.
std::vector<core::DrawRecord> covered(std::vector<core::DrawRecord> draws,
                                      std::optional<std::int64_t> first_period) {
    if (first_period) {
        std::erase_if(draws, [&](const core::DrawRecord& draw) {
            return issue_number(draw.issue).value_or(0) < *first_period - 1;
        });
    }
    return draws;
}

}  // namespace

std::shared_ptr<const std::vector<core::DrawRecord>> ReplayRunner::day_draws(std::size_t d) const {
    if (const auto held = tables_->held.find(d); held != tables_->held.end()) return held->second;
    DrawCache cache(env_.draw_cache_dir, env_.fetch_day, env_.clock);
    auto draws = covered(cache.day_draws(request_.lot_code, plan_->days[d]), tables_->first_period);
    return std::make_shared<const std::vector<core::DrawRecord>>(draws.rbegin(), draws.rend());
}

// `timeout` applies to fetching draws; an expert table is requested with the timeout in the set's
// own settings.
ReplayEnvironment ReplayEnvironment::live(const std::filesystem::path& data_dir, double timeout) {
    return {
        .draw_cache_dir = data_dir / "replay_draws" / origin_folder(core::API_BASE()),
        .replays_dir = data_dir / "replays",
        .fetch_day = service_day_fetcher(timeout),
        .fetch_expert_table =
            [](const feeds::ExpertDetailRequest& r) { return feeds::fetch_expert_detail(r); },
        .clock = std::make_shared<core::SystemClock>(),
    };
}

ReplayRunner::ReplayRunner(ReplayRequest request, ReplayEnvironment environment)
    : request_(std::move(request)), env_(std::move(environment)) {}

// Cancelling first lets the join return after the current period instead of the whole replay. The
// join itself is needed because destroying a joinable std::thread ends the program. Don't destroy
// the runner from on_done: that runs on thread_, which cannot join itself.
ReplayRunner::~ReplayRunner() {
    cancel();
    wait();
}

// Does nothing when no run was started or the last one was already joined, so repeated calls are
// harmless.
void ReplayRunner::wait() {
    if (thread_.joinable()) thread_.join();
}

core::Result<ReplayPlan> ReplayRunner::prepare() {
    using Failure = core::Result<ReplayPlan>;
    const auto* lottery = find_lottery(request_.lot_code);
    if (!lottery) return Failure::failure("未知彩种 " + request_.lot_code);
    if (request_.from > request_.to) return Failure::failure("开始日期晚于结束日期");
    if (request_.to > core::local_day(env_.clock->now())) {
        return Failure::failure("结束日期 " + core::format_day(request_.to) + " 还没有到");
    }
    if (std::chrono::sys_days(request_.to) - std::chrono::sys_days(request_.from) >=
        std::chrono::days(MAX_DAYS)) {
        return Failure::failure("回测最多 " + std::to_string(MAX_DAYS) + " 天");
    }
    if (request_.sets.empty()) return Failure::failure("没有要回测的设置");
    for (auto& set : request_.sets) {
        if (!valid_ladder(set.settings.martingale_amounts)) {
            return Failure::failure("设置「" + set.label + "」的倍投金额无效：需为正数列表");
        }
        auto made = settings_for_lottery(set, request_.lot_code);
        if (!made) return Failure::failure(made.error());
        set.settings = std::move(made.value());
    }

    const std::string range =
        core::format_day(request_.from) + " 至 " + core::format_day(request_.to);
    auto tables = std::make_shared<Tables>();
    int history_rows = 0;
    for (const auto& set : request_.sets) {
        if (!is_expert(set.settings)) continue;
        history_rows = std::max(history_rows, set.settings.expert_history_rows);
        const auto key = expert_key(set.settings, request_.lot_code);
        if (tables->experts.contains(key)) continue;
        const auto data = env_.fetch_expert_table({.lot_code = request_.lot_code,
                                                   .ranking = key.second,
                                                   .user_id = key.first,
                                                   .timeout = set.settings.request_timeout,
                                                   .group_code = std::nullopt});
        if (!data) return Failure::failure("专家计划表获取失败");
        tables->experts.emplace(key, ExpertHistory(*data, key.first, *lottery));
    }
    // Every set is replayed over the span that all the followed tables cover.
    for (const auto& [key, history] : tables->experts) {
        const auto period = history.first_full_period(history_rows);
        if (!period) return Failure::failure("专家计划表太短，无法回测");
        tables->first_period = std::max(tables->first_period.value_or(0), *issue_number(*period));
    }

    // One day at a time: a day is read, counted and let go (the cache keeps it on disk), so
    // preparing a year holds no more than a day.
    ReplayPlan plan;
    DrawCache cache(env_.draw_cache_dir, env_.fetch_day, env_.clock);
    std::string first_time;
    for (auto day = std::chrono::sys_days(request_.from); day <= std::chrono::sys_days(request_.to);
         day += std::chrono::days(1)) {
        auto draws =
            covered(cache.day_draws(request_.lot_code, core::Day(day)), tables->first_period);
        // A covered span needs a draw before the period it bets on.
        if (draws.size() < (tables->first_period ? 2u : 1u)) continue;
        if (first_time.empty()) first_time = draws.front().open_time;
        plan.days.emplace_back(day);
        plan.draw_counts.push_back(static_cast<int>(draws.size()));
        plan.periods += static_cast<int>(draws.size());
        // Today's draws are still coming and are never kept on disk: the replay holds them.
        if (!std::filesystem::exists(cache.day_file(request_.lot_code, core::Day(day)))) {
            tables->held.emplace(plan.days.size() - 1,
                                 std::make_shared<const std::vector<core::DrawRecord>>(
                                     draws.rbegin(), draws.rend()));
        }
    }
    if (tables->first_period) {
        const std::string span =
            "专家计划表只覆盖期号 " + std::to_string(*tables->first_period) + " 起";
        if (plan.days.empty()) return Failure::failure(span + "，不在 " + range + " 之内");
        plan.span_note = span + "（" + first_time + " 起），回测只含这一段";
    }
    if (plan.days.empty()) return Failure::failure(range + " 没有开奖数据");
    if (request_.chat_assisted) {
        for (const auto& set : request_.sets) {
            plan.chat_requests_planned += chat_requests_bound(set.settings, plan.periods);
        }
        if (plan.chat_requests_planned == 0) {
            return Failure::failure("未配置DeepSeek Key，无法用AI辅助回测");
        }
    }
    tables_ = std::move(tables);
    plan_ = plan;
    return core::Result<ReplayPlan>::success(std::move(plan));
}

core::Result<ReplayResult> ReplayRunner::run(const ProgressCallback& on_progress) {
    using Failure = core::Result<ReplayResult>;
    if (!plan_) {
        if (auto prepared = prepare(); !prepared) return Failure::failure(prepared.error());
    }
    ReplayStore store(env_.replays_dir);
    const auto created = store.create(core::format_local_time(env_.clock->now()));
    if (!created) return Failure::failure(created.error());

    ReplayMeta meta;
    meta.id = *created;
    meta.lot_code = request_.lot_code;
    meta.from_day = core::format_day(request_.from);
    meta.to_day = core::format_day(request_.to);
    meta.created_at = core::format_local_time(env_.clock->now());
    meta.chat_assisted = request_.chat_assisted;
    meta.chat_requests_planned = plan_->chat_requests_planned;
    meta.span_note = plan_->span_note;
    meta.days = static_cast<int>(plan_->days.size());
    for (const auto& set : request_.sets) {
        auto& saved_set = meta.sets.emplace_back();
        saved_set.label = set.label;
        saved_set.settings = set.settings;
    }
    if (auto written = store.write_meta(meta); !written) return Failure::failure(written.error());

    std::vector<SetResult> results(request_.sets.size());
    std::vector<std::string> errors(request_.sets.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < results.size(); i = next++) {
            try {
                auto replayed = replay_set(i, meta.id, on_progress);
                if (replayed) {
                    results[i] = std::move(replayed.value());
                } else {
                    errors[i] = replayed.error();
                }
            } catch (const std::exception& e) {
                // A worker thread must not end the program; the failure ends the replay.
                errors[i] = e.what();
            }
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto count =
        std::min<std::size_t>(results.size(), request_.threads ? request_.threads : cores);
    std::vector<std::jthread> workers;
    // The workers give way as this thread does (Windows threads do not inherit it).
    for (std::size_t t = 1; t < count; ++t) {
        workers.emplace_back([&work, priority = core::os::this_thread_priority()] {
            core::os::set_this_thread_priority(priority);
            work();
        });
    }
    work();
    workers.clear();
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (!errors[i].empty()) {
            return Failure::failure("设置「" + request_.sets[i].label + "」回测失败：" + errors[i]);
        }
    }

    ReplayResult result;
    result.replay_id = meta.id;
    result.folder = store.folder(meta.id);
    result.cancelled = cancelled_.load();
    result.chat_requests_planned = plan_->chat_requests_planned;
    result.span_note = plan_->span_note;
    for (std::size_t i = 0; i < results.size(); ++i) {
        meta.sets[i].stops = results[i].stops;
        meta.sets[i].chat_requests_made = results[i].chat_requests_made;
        meta.sets[i].days_replayed = results[i].report.days;
        for (const auto& line : results[i].report.day_lines) {
            if (!line.not_run.empty())
                meta.sets[i].days_not_run.emplace_back(line.day, line.not_run);
        }
    }
    meta.finished = !result.cancelled;
    meta.cancelled = result.cancelled;
    if (auto written = store.write_meta(meta); !written) return Failure::failure(written.error());
    result.sets = std::move(results);
    return core::Result<ReplayResult>::success(std::move(result));
}

// Waits for an earlier run first, since assigning to a joinable std::thread ends the program; a
// second start therefore blocks until the first is done. The cancel flag is not cleared, so a
// runner once cancelled replays no further periods.
void ReplayRunner::start(ProgressCallback on_progress, DoneCallback on_done) {
    wait();
    thread_ =
        std::thread([this, on_progress = std::move(on_progress), on_done = std::move(on_done)] {
            // Must precede run, whose worker threads take over the priority in force when they are
            // created.
            yield_cores_to_the_window();
            const auto result = run(on_progress);
            if (on_done) on_done(result);
        });
}

core::Result<SetResult> ReplayRunner::replay_set(std::size_t index, const std::string& replay_id,
                                                 const ProgressCallback& on_progress) {
    using Failure = core::Result<SetResult>;
    const ReplayPlan& plan = *plan_;
    SetResult result;
    result.set = request_.sets[index];
    core::AppSettings settings = result.set.settings;
    settings.bet_mode = std::string(core::value_of(core::BetMode::SIMULATE));
    if (!request_.chat_assisted) settings.deepseek_api_key.clear();

    // The days this set is at (the one before, for bets across midnight, and the next one's
    // first draw), newest first.
    std::map<std::size_t, std::shared_ptr<const std::vector<core::DrawRecord>>> loaded;
    const auto newest_first = [&](std::size_t d) {
        auto& slot = loaded[d];
        if (!slot) slot = day_draws(d);
        return slot;
    };
    const auto start_time = core::parse_local_time(newest_first(0)->back().open_time);
    auto clock = std::make_shared<core::ManualClock>(start_time.value_or(env_.clock->now()));
    const ReplayStore saved(env_.replays_dir);
    const auto folder = saved.set_folder(replay_id, index);
    auto records = std::make_shared<core::RecordsStore>(folder, clock,
                                                        core::RecordsStore::Persistence::ON_FLUSH);

    // Each day's bets reach the report and the CSV rows once the day is written and let go:
    // the set keeps its running figures, never the records of every day.
    ReportBuilder report(betting::ladder_rule_of(settings));
    result.bet_rows = saved.bet_rows_file(replay_id, index);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    std::ofstream rows(result.bet_rows, std::ios::binary | std::ios::trunc);
    if (!rows) return Failure::failure("无法写入 " + core::utf8_text(result.bet_rows));
    records->on_day_left([&](std::span<const core::BetRecord> day_newest_first) {
        for (auto it = day_newest_first.rbegin(); it != day_newest_first.rend(); ++it) {
            const double running = report.add(*it);
            rows << bet_csv_row(result.set.label, *it, running);
        }
    });

    std::map<core::Day, std::size_t> day_of;
    for (std::size_t d = 0; d < plan.days.size(); ++d) day_of.emplace(plan.days[d], d);
    std::string next_issue;
    int chat_requests = 0;
    betting::EngineSources sources;
    sources.day_history = [&](const core::AppSettings&, core::Day day) {
        // Only the replayed days have draws; another day reads as the service's empty one.
        const auto found = day_of.find(day);
        if (found == day_of.end()) return core::DrawHistory{};
        return drawn_by(newest_first(found->second), core::format_local_time(clock->now()));
    };
    sources.expert_snapshot =
        [&, tables = tables_](const core::AppSettings& s) -> std::optional<feeds::ExpertSnapshot> {
        const auto found = tables->experts.find(expert_key(s, request_.lot_code));
        if (found == tables->experts.end()) return std::nullopt;
        return found->second.snapshot_at(next_issue, s.expert_history_rows,
                                         s.expert_min_first_wins);
    };
    sources.random = std::make_shared<core::SeededRandomSource>(request_.seed);
    sources.on_chat_request = [&chat_requests] { ++chat_requests; };
    // The run's state carries over its days as a live run's does, in memory only.
    sources.run_state = std::make_shared<betting::RunStateStore>(std::nullopt);
    // A replay is not a run of the user's: it writes nothing to the run log.
    betting::AutoBetEngine engine(settings, nullptr, records, clock, nullptr, std::move(sources));

    int days_begun = 0;
    for (std::size_t d = 0; d < plan.days.size() && !cancelled_.load(); ++d) {
        std::erase_if(loaded, [&](const auto& held) { return held.first + 1 < d; });
        const auto today = newest_first(d);
        const auto& draws = *today;
        const std::size_t count = draws.size();
        const std::string day = core::format_day(plan.days[d]);
        ++days_begun;
        // A run goes on over midnight. One that a stop target or a guard ended is started
        // again the next morning, as the user would, and continues the ladder; a start the
        // cooling-off time refuses is tried again at each draw of the day.
        bool stopped_today = false;
        bool ran_today = engine.running();
        std::string refused;
        for (std::size_t i = 0; i < count && !cancelled_.load(); ++i) {
            const auto& drawn = draws[count - 1 - i];
            if (const auto at = core::parse_local_time(drawn.open_time)) clock->set(*at);
            if (!engine.running() && !stopped_today) {
                const auto started = engine.start(core::BetMode::SIMULATE);
                if (started.success) {
                    ran_today = true;
                } else if (refused.empty()) {
                    refused = started.message;
                    const StopEvent event{day, started.refused_by.value_or(StopKind::COOLDOWN),
                                          started.message};
                    result.stops.push_back(event);
                    report.add_stop(event);
                }
            }
            const auto* next = i + 1 < count ? &draws[count - 2 - i] : nullptr;
            // The next day's first draw follows the last one of a day when that day is replayed
            // too: a bet across midnight is settled there.
            if (!next && d + 1 < plan.days.size() &&
                std::chrono::sys_days(plan.days[d + 1]) ==
                    std::chrono::sys_days(plan.days[d]) + std::chrono::days(1)) {
                next = &newest_first(d + 1)->back();
            }
            core::CurrentDraw current;
            current.last_issue = drawn.issue;
            current.last_open_time = drawn.open_time;
            current.numbers = drawn.numbers;
            current.raw_code = drawn.raw_code;
            current.next_issue = next ? next->issue : "";
            current.next_open_time = next ? next->open_time : "";
            current.draw_count = static_cast<int>(i) + 1;
            current.total_count = static_cast<int>(count);
            next_issue = current.next_issue;

            const bool was_running = engine.running();
            engine.tick(current, std::nullopt);
            if (was_running && !engine.running()) {
                stopped_today = true;
                if (const auto reason = engine.stop_reason()) {
                    const StopEvent event{day, reason->kind, reason->message};
                    result.stops.push_back(event);
                    report.add_stop(event);
                }
            }
            if (on_progress) {
                on_progress({index, day, d + 1, plan.days.size(), static_cast<int>(i) + 1,
                             static_cast<int>(count), drawn.issue});
            }
        }
        if (!ran_today) report.day_not_run(day, refused.empty() ? "未启动" : refused);
    }
    if (auto written = records->release_days(); !written) return Failure::failure(written.error());
    rows.flush();
    if (!rows) return Failure::failure("无法写入 " + core::utf8_text(result.bet_rows));
    result.report = report.finish(days_begun);
    result.chat_requests_made = chat_requests;
    return core::Result<SetResult>::success(std::move(result));
}

}  // namespace zelmoro::replay
