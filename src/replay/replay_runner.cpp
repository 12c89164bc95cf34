#include "replay/replay_runner.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "betting/auto_bet_engine.hpp"
#include "core/catalogue.hpp"
#include "core/os/thread_priority.hpp"
#include "core/records_store.hpp"
#include "core/settings_file.hpp"
#include "core/text.hpp"
#include "replay/expert_history.hpp"

namespace zelmoro::replay {
namespace {

// How the engine reports a daily stop target.
constexpr const char* PROFIT_TARGET_TEXT = "已达盈利目标";
constexpr const char* LOSS_LIMIT_TEXT = "已达止损";
// A longer range is surely a slip of the hand.
constexpr int MAX_DAYS = 366;

using ExpertKey = std::pair<int, int>;  // user id, position

bool is_expert(const core::AppSettings& s) {
    return core::normalize_bet_strategy(s.bet_strategy) == "expert";
}

ExpertKey expert_key(const core::AppSettings& s, const std::string& lot_code) {
    return {core::resolve_expert_user_id(s.expert_plan, lot_code), s.bet_position};
}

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
    if (core::trim(s.deepseek_api_key).empty()) return 0;
    if (is_expert(s)) return s.bet_code_count > 0 ? periods : 0;
    return periods * (s.ai_plan_code_count == s.bet_code_count ? 1 : 2);
}

}  // namespace

struct ReplayRunner::Tables {
    std::map<ExpertKey, ExpertHistory> experts;
    // The plan's days, newest first, shared by every set's engine.
    std::vector<std::shared_ptr<const std::vector<core::DrawRecord>>> newest_first;
};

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

ReplayRunner::~ReplayRunner() {
    cancel();
    wait();
}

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
    for (const auto& set : request_.sets) {
        if (!valid_ladder(set.settings.martingale_amounts)) {
            return Failure::failure("设置「" + set.label + "」的倍投金额无效：需为正数列表");
        }
    }

    ReplayPlan plan;
    DrawCache cache(env_.draw_cache_dir, env_.fetch_day, env_.clock);
    for (auto day = std::chrono::sys_days(request_.from); day <= std::chrono::sys_days(request_.to);
         day += std::chrono::days(1)) {
        auto draws = cache.day_draws(request_.lot_code, core::Day(day));
        if (draws.empty()) continue;
        plan.days.emplace_back(day);
        plan.draws.push_back(std::move(draws));
    }
    const std::string range =
        core::format_day(request_.from) + " 至 " + core::format_day(request_.to);
    if (plan.days.empty()) return Failure::failure(range + " 没有开奖数据");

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
    if (!tables->experts.empty()) {
        // Every set is replayed over the span that all the followed tables cover.
        std::optional<std::int64_t> first;
        for (const auto& [key, history] : tables->experts) {
            const auto period = history.first_full_period(history_rows);
            if (!period) return Failure::failure("专家计划表太短，无法回测");
            first = std::max(first.value_or(0), *issue_number(*period));
        }
        std::string first_time;
        for (std::size_t d = 0; d < plan.draws.size(); ++d) {
            auto& draws = plan.draws[d];
            // Keep the draw before the first covered period: its tick bets on that period.
            std::erase_if(draws, [&](const core::DrawRecord& draw) {
                return issue_number(draw.issue).value_or(0) < *first - 1;
            });
            if (first_time.empty() && !draws.empty()) first_time = draws.front().open_time;
        }
        for (std::size_t d = plan.draws.size(); d-- > 0;) {
            if (plan.draws[d].size() < 2) {
                plan.draws.erase(plan.draws.begin() + static_cast<std::ptrdiff_t>(d));
                plan.days.erase(plan.days.begin() + static_cast<std::ptrdiff_t>(d));
            }
        }
        const std::string span = "专家计划表只覆盖期号 " + std::to_string(*first) + " 起";
        if (plan.days.empty()) return Failure::failure(span + "，不在 " + range + " 之内");
        plan.span_note = span + "（" + first_time + " 起），回测只含这一段";
    }
    for (const auto& draws : plan.draws) {
        plan.periods += static_cast<int>(draws.size());
        tables->newest_first.push_back(
            std::make_shared<const std::vector<core::DrawRecord>>(draws.rbegin(), draws.rend()));
    }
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
    for (const auto& set : request_.sets) meta.sets.push_back({set.label, set.settings, {}, 0});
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
    }
    meta.finished = !result.cancelled;
    meta.cancelled = result.cancelled;
    if (auto written = store.write_meta(meta); !written) return Failure::failure(written.error());
    result.sets = std::move(results);
    return core::Result<ReplayResult>::success(std::move(result));
}

void ReplayRunner::start(ProgressCallback on_progress, DoneCallback on_done) {
    wait();
    thread_ =
        std::thread([this, on_progress = std::move(on_progress), on_done = std::move(on_done)] {
            yield_cores_to_the_window();
            const auto result = run(on_progress);
            if (on_done) on_done(result);
        });
}

core::Result<SetResult> ReplayRunner::replay_set(std::size_t index, const std::string& replay_id,
                                                 const ProgressCallback& on_progress) {
    const ReplayPlan& plan = *plan_;
    SetResult result;
    result.set = request_.sets[index];
    core::AppSettings settings = result.set.settings;
    settings.lot_code = request_.lot_code;
    settings.bet_mode = std::string(core::value_of(core::BetMode::SIMULATE));
    if (!request_.chat_assisted) settings.deepseek_api_key.clear();

    const auto start_time = core::parse_local_time(plan.draws.front().front().open_time);
    auto clock = std::make_shared<core::ManualClock>(start_time.value_or(env_.clock->now()));
    const auto folder = ReplayStore(env_.replays_dir).set_folder(replay_id, index);
    auto records = std::make_shared<core::RecordsStore>(folder, clock,
                                                        core::RecordsStore::Persistence::ON_FLUSH);

    std::size_t day_index = 0;
    std::string next_issue;
    int chat_requests = 0;
    betting::EngineSources sources;
    sources.day_history = [&, tables = tables_](const core::AppSettings&, core::Day day) {
        // Only the day being replayed has draws; another day reads as the service's empty one.
        if (day != plan.days[day_index]) return core::DrawHistory{};
        return drawn_by(tables->newest_first[day_index], core::format_local_time(clock->now()));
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
    // A replay is not a run of the user's: it writes nothing to the run log.
    betting::AutoBetEngine engine(settings, nullptr, records, clock, nullptr, std::move(sources));

    int days_begun = 0;
    for (day_index = 0; day_index < plan.days.size() && !cancelled_.load(); ++day_index) {
        const auto& draws = plan.draws[day_index];
        const std::string day = core::format_day(plan.days[day_index]);
        ++days_begun;
        // Each day starts afresh, as the user would the next morning after a stop target.
        if (!engine.running()) engine.start(core::BetMode::SIMULATE);
        for (std::size_t i = 0; i < draws.size() && !cancelled_.load(); ++i) {
            const auto& drawn = draws[i];
            if (const auto at = core::parse_local_time(drawn.open_time)) clock->set(*at);
            // The day's last draw bets on nothing: a bet across midnight would stay pending.
            const bool last = i + 1 == draws.size();
            core::CurrentDraw current;
            current.last_issue = drawn.issue;
            current.last_open_time = drawn.open_time;
            current.numbers = drawn.numbers;
            current.raw_code = drawn.raw_code;
            current.next_issue = last ? "" : draws[i + 1].issue;
            current.next_open_time = last ? "" : draws[i + 1].open_time;
            current.draw_count = static_cast<int>(i) + 1;
            current.total_count = static_cast<int>(draws.size());
            next_issue = current.next_issue;

            const bool was_running = engine.running();
            const auto message = engine.tick(current, std::nullopt);
            if (was_running && !engine.running() && message) {
                if (message->starts_with(PROFIT_TARGET_TEXT)) {
                    result.stops.push_back({day, StopKind::PROFIT_TARGET, *message});
                } else if (message->starts_with(LOSS_LIMIT_TEXT)) {
                    result.stops.push_back({day, StopKind::LOSS_LIMIT, *message});
                }
            }
            if (on_progress) {
                on_progress({index, day, day_index + 1, plan.days.size(), static_cast<int>(i) + 1,
                             static_cast<int>(draws.size()), drawn.issue});
            }
        }
    }
    if (auto written = records->flush(); !written) {
        return core::Result<SetResult>::failure(written.error());
    }
    result.records = load_set_records(folder);
    result.report =
        build_report(result.records, settings.martingale_amounts, result.stops, days_begun);
    result.chat_requests_made = chat_requests;
    return core::Result<SetResult>::success(std::move(result));
}

}  // namespace zelmoro::replay
