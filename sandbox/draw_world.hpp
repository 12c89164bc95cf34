#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue.hpp"
#include "core/clock.hpp"

namespace zelmoro::sandbox {

// The deterministic draws and expert plans of the sandbox world. Periods are numbered
// globally: period g is draw (g mod per_day) + 1 of day g / per_day (days since 1970-01-01),
// drawn at local midnight of that day plus (g mod per_day) periods.
class DrawWorld {
public:
    DrawWorld(int period_seconds, std::uint64_t seed);

    int draws_per_day() const { return draws_per_day_; }

    // The latest period drawn at `now` (the first draw of a day is at its midnight).
    std::int64_t latest_period(core::TimePoint now) const;
    std::int64_t first_period_of(core::Day day) const;

    core::Day day_of(std::int64_t period) const;
    // 1-based number of the draw within its day.
    int sequence_of(std::int64_t period) const;
    core::TimePoint time_of(std::int64_t period) const;
    // The day followed by the zero-padded sequence, e.g. 202412150731.
    std::string issue_of(std::int64_t period) const;

    std::vector<int> numbers_of(const core::LotteryDefinition& lottery, std::int64_t period) const;
    // Racing games write 01,02,...; five-digit games 3,0,7,1,9.
    static std::string code_text(const core::LotteryDefinition& lottery,
                                 const std::vector<int>& numbers);

    struct PlanRow {
        std::int64_t start = 0;  // first period; the plan covers start .. start + 2
        std::vector<int> codes;
        // Finished: 1..3 for a hit in that period, 0 for three misses.
        int hit_period = 0;
        bool finished = false;
        // Running: the current period of the plan (1..3).
        int rank = 0;
        std::optional<std::int64_t> pre_period;
    };

    // The expert's table at `now`, newest first: the running plan (if any) then finished ones.
    // `forced_first_hits`, when given, makes exactly that many of the finished rows (newest
    // first) hit in their first period and the others miss all three, and keeps the newest
    // plan running.
    std::vector<PlanRow> plan_table(const core::LotteryDefinition& lottery, int user_id,
                                    int position, core::TimePoint now, std::size_t rows,
                                    std::optional<int> forced_first_hits) const;

private:
    std::uint64_t mix(std::initializer_list<std::uint64_t> parts) const;
    // The chance that the expert's plan in `slot` hits in its first period.
    double first_hit_chance(const core::LotteryDefinition& lottery, int user_id,
                            std::uint64_t expert, std::int64_t slot) const;
    PlanRow plan_at(const core::LotteryDefinition& lottery, int user_id, int position,
                    std::int64_t slot, std::int64_t latest, std::optional<bool> first_hit) const;

    int period_seconds_;
    int draws_per_day_;
    std::uint64_t seed_;
};

}  // namespace zelmoro::sandbox
