/*
 * Produces an endless schedule of draws and expert plans by arithmetic on a seed, without storing
 * any of them. A period is one running integer, days since 1970 times draws per day plus the place
 * in the day, and times, issues and numbers derive from it. numbers_of seeds a fresh Generator
 * through mix, so a draw, even a future one, can be computed alone and in any order. plan_at
 * builds on that: it settles whether a plan hits first, then chooses codes to fit numbers already
 * fixed. plan_table walks such plans backwards from the newest.
 */
#include "draw_world.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <numeric>

namespace zelmoro::sandbox {

namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// A forced miss can remove three values from the pool, so a lottery needs at least eight codes for
// it to fill five; with fewer, pick returns a shorter list.
constexpr int CODES_PER_PLAN = 5;
// Plans lie end to end on multiples of this: slot 100 covers periods 300 to 302.
constexpr int PLAN_PERIODS = 3;
// An expert's form holds for a stretch of plans: in a hot stretch nearly every plan hits in
// its first period, in an ordinary one far fewer do.
constexpr std::int64_t STRETCH_PLANS = 40;
constexpr double HOT_FIRST_HIT = 0.93;
// The board's leader (a lottery's first plan, the one a default run follows) is hot in most
// stretches and good in the others; the other experts are hot now and then, weak otherwise.
constexpr double LEADER_HOT_SHARE = 0.9;
// Over many stretches the leader hits first time in about 0.9 * 0.93 + 0.1 * 0.7 = 0.907 of its
// plans.
constexpr double LEADER_ORDINARY = 0.7;
constexpr double OTHERS_HOT_SHARE_MAX = 0.3;
// Keeps stretch seeds apart from plan_at's slot seeds, which also start from expert; without it
// stretch 5 and slot 5 would share one.
constexpr std::uint64_t STRETCH_TAG = 0x5354524554434855ULL;

// SplitMix64: advances the caller's state and returns a scrambled copy. Unsigned wraparound is
// part of the arithmetic.
std::uint64_t _splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Used instead of std::hash, whose values may differ between libraries. Bytes are read as unsigned
// so that those above 127 hash alike everywhere.
std::uint64_t _text_hash(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    for (const unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    return hash;
}

// A small deterministic generator, so worlds agree across runs and platforms.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() { return _splitmix(state_); }
    // bound must be positive, as it is the divisor; results run from 0 to bound - 1.
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
    // Keeps the top 53 bits and divides by 2^53, which a double holds exactly, so the result is at
    // least 0 and below 1.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

    // `count` distinct values of `pool` (moved to its front), in random order.
    std::vector<int> pick(std::vector<int> pool, int count) {
        count = std::min<int>(count, static_cast<int>(pool.size()));
        for (int i = 0; i < count; ++i) {
            // A partial shuffle: step i swaps in one of the values not yet chosen, so nothing
            // repeats. From ten values, step 0 chooses among ten and step 1 among nine.
            std::swap(pool[i], pool[i + below(static_cast<int>(pool.size()) - i)]);
        }
        pool.resize(count);
        return pool;
    }

private:
    std::uint64_t state_;
};

core::TimePoint _local_midnight(core::Day day) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(day.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
    // Lets mktime work out whether daylight saving applies on that day.
    tm.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&tm));
}

std::vector<int> _code_range(const core::LotteryDefinition& lottery) {
    std::vector<int> codes(static_cast<std::size_t>(lottery.code_max - lottery.code_min + 1));
    std::iota(codes.begin(), codes.end(), lottery.code_min);
    return codes;
}

}  // namespace

// At least one second per period keeps the divisions valid. The day's draws are rounded up:
// 1000-second periods give 87, the last one cut short by midnight. draws_per_day_ reads
// period_seconds_, which must therefore be initialised first.
DrawWorld::DrawWorld(int period_seconds, std::uint64_t seed)
    : period_seconds_(std::max(1, period_seconds)),
      draws_per_day_((86400 + period_seconds_ - 1) / period_seconds_),
      seed_(seed) {}

// Each part is folded into the state left by the one before, so the order of parts matters and
// changing it changes the world.
std::uint64_t DrawWorld::mix(std::initializer_list<std::uint64_t> parts) const {
    std::uint64_t state = seed_;
    std::uint64_t out = _splitmix(state);
    for (const auto part : parts) {
        state ^= part + out;
        out = _splitmix(state);
    }
    return out;
}

std::int64_t DrawWorld::first_period_of(core::Day day) const {
    return static_cast<std::int64_t>(std::chrono::sys_days(day).time_since_epoch().count()) *
           draws_per_day_;
}

std::int64_t DrawWorld::latest_period(core::TimePoint now) const {
    const auto day = core::local_day(now);
    const auto elapsed = std::chrono::duration_cast<seconds>(now - _local_midnight(day)).count();
    // A local day lasts 25 hours when clocks go back; the clamp then holds the day's last draw
    // instead of running into the next day's periods.
    const auto sequence =
        std::clamp<std::int64_t>(elapsed / period_seconds_, 0, draws_per_day_ - 1);
    return first_period_of(day) + sequence;
}

core::Day DrawWorld::day_of(std::int64_t period) const {
    return core::Day(std::chrono::sys_days(std::chrono::days(period / draws_per_day_)));
}

int DrawWorld::sequence_of(std::int64_t period) const {
    return static_cast<int>(period % draws_per_day_) + 1;
}

core::TimePoint DrawWorld::time_of(std::int64_t period) const {
    return _local_midnight(day_of(period)) +
           seconds(static_cast<std::int64_t>(sequence_of(period) - 1) * period_seconds_);
}

std::string DrawWorld::issue_of(std::int64_t period) const {
    std::string day = core::format_day(day_of(period));
    std::erase(day, '-');
    // Four digits, or more when a day has over 9999 draws, so issues of one world have equal
    // length. Sequence 7 on 2024-05-01 gives 202405010007.
    const auto width = std::max<std::size_t>(4, std::to_string(draws_per_day_).size());
    auto sequence = std::to_string(sequence_of(period));
    sequence.insert(0, width - sequence.size(), '0');
    return day + sequence;
}

std::vector<int> DrawWorld::numbers_of(const core::LotteryDefinition& lottery,
                                       std::int64_t period) const {
    Generator generator(mix({_text_hash(lottery.lot_code), static_cast<std::uint64_t>(period)}));
    // As many codes as positions means every code is drawn once, as with codes 1 to 10 on ten
    // positions; otherwise positions are drawn independently and may repeat.
    if (lottery.code_max - lottery.code_min + 1 == lottery.position_count) {
        return generator.pick(_code_range(lottery), lottery.position_count);  // a finishing order
    }
    std::vector<int> numbers;
    for (int i = 0; i < lottery.position_count; ++i) {
        numbers.push_back(lottery.code_min +
                          generator.below(lottery.code_max - lottery.code_min + 1));
    }
    return numbers;
}

std::string DrawWorld::code_text(const core::LotteryDefinition& lottery,
                                 const std::vector<int>& numbers) {
    std::string text;
    for (const int number : numbers) {
        if (!text.empty()) {
            text += ',';
        }
        if (lottery.code_min >= 1 && number < 10) {
            text += '0';
        }
        text += std::to_string(number);
    }
    return text;
}

double DrawWorld::first_hit_chance(const core::LotteryDefinition& lottery, int user_id,
                                   std::uint64_t expert, std::int64_t slot) const {
    // The order of draws from traits is part of the world. A leader skips both unit() calls, so
    // its offset comes from the first value and another expert's from the third.
    Generator traits(expert);
    const bool leader =
        !lottery.expert_plans.empty() && lottery.expert_plans.front().second == user_id;
    const double hot_share = leader ? LEADER_HOT_SHARE : OTHERS_HOT_SHARE_MAX * traits.unit();
    const double ordinary = leader ? LEADER_ORDINARY : 0.25 + 0.25 * traits.unit();
    // Stretches start at a different plan for each expert, so the board never turns at once.
    const auto offset = static_cast<std::int64_t>(traits.next() % STRETCH_PLANS);
    // With offset 10, slot 29 falls in stretch 0 and slot 30 starts stretch 1.
    const auto stretch = static_cast<std::uint64_t>((slot + offset) / STRETCH_PLANS);
    const bool hot = Generator(mix({expert, stretch, STRETCH_TAG})).unit() < hot_share;
    return hot ? HOT_FIRST_HIT : ordinary;
}

DrawWorld::PlanRow DrawWorld::plan_at(const core::LotteryDefinition& lottery, int user_id,
                                      int position, std::int64_t slot, std::int64_t latest,
                                      std::optional<bool> first_hit) const {
    PlanRow row;
    row.start = slot * PLAN_PERIODS;
    const auto index = static_cast<std::size_t>(position - 1);
    std::vector<int> drawn;
    // All three periods are computed, drawn or not; the check against latest below keeps undrawn
    // ones from settling the row.
    for (int p = 0; p < PLAN_PERIODS; ++p) {
        drawn.push_back(numbers_of(lottery, row.start + p).at(index));
    }

    const auto expert = mix({_text_hash(lottery.lot_code), static_cast<std::uint64_t>(user_id),
                             static_cast<std::uint64_t>(position)});
    Generator generator(mix({expert, static_cast<std::uint64_t>(slot)}));
    // Drawn even when first_hit overrides it, so the code picks below start from the same
    // generator state either way.
    const bool natural_hit = generator.unit() < first_hit_chance(lottery, user_id, expert, slot);

    auto pool = _code_range(lottery);
    if (first_hit.value_or(natural_hit)) {
        // The winning code is taken out before picking, so adding it back cannot make a duplicate.
        std::erase(pool, drawn[0]);
        row.codes = generator.pick(pool, CODES_PER_PLAN - 1);
        row.codes.push_back(drawn[0]);
    } else {
        // A forced miss avoids all three periods; a natural one only the first.
        const auto last = first_hit.has_value() ? drawn.end() : drawn.begin() + 1;
        std::erase_if(pool, [&](int code) { return std::find(drawn.begin(), last, code) != last; });
        row.codes = generator.pick(pool, CODES_PER_PLAN);
    }
    // Sorting hides the winning code, which was appended last.
    std::sort(row.codes.begin(), row.codes.end());

    for (int p = 0; p < PLAN_PERIODS; ++p) {
        const auto period = row.start + p;
        if (period > latest) {
            // With start 300 and latest 300 the plan waits for its second period, so rank is 2;
            // with latest 299 it is 1 and pre_period stays empty.
            row.rank = static_cast<int>(latest + 1 - row.start) + 1;
            if (latest >= row.start) {
                row.pre_period = latest;
            }
            return row;
        }
        if (std::find(row.codes.begin(), row.codes.end(), drawn[p]) != row.codes.end()) {
            row.finished = true;
            row.hit_period = p + 1;
            row.pre_period = period;
            return row;
        }
    }
    row.finished = true;
    row.pre_period = row.start + PLAN_PERIODS - 1;
    return row;
}

std::vector<DrawWorld::PlanRow> DrawWorld::plan_table(const core::LotteryDefinition& lottery,
                                                      int user_id, int position,
                                                      core::TimePoint now, std::size_t rows,
                                                      std::optional<int> forced_first_hits) const {
    const auto latest = latest_period(now);
    // The slot holding the next period to be drawn, so its last period is still open. For latest
    // 299 that is slot 100, not yet begun.
    const auto newest_slot = (latest + 1) / PLAN_PERIODS;
    std::vector<PlanRow> table;
    int finished = 0;
    for (auto slot = newest_slot; slot >= 0 && table.size() < rows; --slot) {
        std::optional<bool> first_hit;
        if (forced_first_hits) {
            // The newest plan stays running; finished rows hit as many times as asked.
            first_hit = slot != newest_slot && finished < *forced_first_hits;
        }
        table.push_back(plan_at(lottery, user_id, position, slot, latest, first_hit));
        // Forced hits fill the newest finished rows first: asking for 3 makes the three plans
        // before the running one hit and the older ones miss.
        finished += table.back().finished ? 1 : 0;
    }
    return table;
}

}  // namespace zelmoro::sandbox
