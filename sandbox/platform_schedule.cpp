/*
 * Turns the draw world's global period numbers into the betting side's view of them: the current
 * period with its status and times at a given moment, and the lottery's own spelling of a draw
 * number. One lookup by lottery id picks the spelling, and both draw_number_of and period_of
 * follow it, so the two must change together for a number to read back. Nothing changes after
 * construction: the timings are worked out once from the period length, and the draw world is held
 * by reference and must outlive the schedule.
 */
#include "platform_schedule.hpp"

#include <algorithm>
#include <chrono>

#include "core/numbers.hpp"

namespace zelmoro::sandbox {

namespace {

using std::chrono::milliseconds;

enum class DrawNumberForm { issue, running, dashed };

DrawNumberForm _form_of(const core::LotteryDefinition& lottery) {
    const auto& id = lottery.platform_lottery_id;
    if (id == "XYFT" || id == "AULUCKY10") {
        return DrawNumberForm::running;
    }
    if (id == "AULUCKY5") {
        return DrawNumberForm::dashed;
    }
    return DrawNumberForm::issue;
}

bool _all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Betting closes a tenth of the period before the draw, held between 1 and 10 seconds and then
// capped at a quarter of the period: 60 s gives 6 s, 300 s gives 10 s, and 3 s gives 750 ms
// because the cap beats the 1 s floor. The opening delay is a tenth too, at most 500 ms.
PlatformSchedule::PlatformSchedule(const DrawWorld& world, int period_seconds)
    : world_(world),
      close_before_draw_(std::min<std::int64_t>(
          std::clamp<std::int64_t>(period_seconds * 100LL, 1000, 10000), period_seconds * 250LL)),
      opening_delay_(std::min<std::int64_t>(500, period_seconds * 100LL)),
      running_base_(world.first_period_of(core::Day(std::chrono::year(2020) / 1 / 1))) {}

PlatformSchedule::Current PlatformSchedule::current(core::TimePoint now) const {
    const auto drawn = world_.latest_period(now);
    Current current;
    current.period = drawn + 1;
    current.draw_time = world_.time_of(current.period);
    current.close_time = current.draw_time - close_before_draw_;
    // Closing is tested first, and the closing instant itself already counts as closed.
    if (now >= current.close_time) {
        current.status = CLOSED;
    } else if (now < world_.time_of(drawn) + opening_delay_) {
        current.status = NOT_OPEN;
    } else {
        current.status = OPEN;
    }
    return current;
}

std::string PlatformSchedule::draw_number_of(const core::LotteryDefinition& lottery,
                                             std::int64_t period) const {
    switch (_form_of(lottery)) {
        case DrawNumberForm::running:
            return std::to_string(period - running_base_);
        case DrawNumberForm::dashed: {
            auto issue = world_.issue_of(period);
            return issue.insert(8, "-");
        }
        case DrawNumberForm::issue:
            break;
    }
    return world_.issue_of(period);
}

std::optional<std::int64_t> PlatformSchedule::period_of(const core::LotteryDefinition& lottery,
                                                        std::string_view draw_number) const {
    switch (_form_of(lottery)) {
        case DrawNumberForm::running: {
            // Refuses signs, spaces and an empty text before parsing.
            if (!_all_digits(draw_number)) {
                return std::nullopt;
            }
            const auto number = core::parse_whole_number(draw_number);
            return number ? std::optional(*number + running_base_) : std::nullopt;
        }
        case DrawNumberForm::dashed: {
            // The length test guards the index. A date followed by a bare dash passes here and is
            // refused in period_of_issue, which wants digits after the eighth.
            if (draw_number.size() < 9 || draw_number[8] != '-') {
                return std::nullopt;
            }
            std::string issue(draw_number);
            issue.erase(8, 1);
            return period_of_issue(issue);
        }
        case DrawNumberForm::issue:
            break;
    }
    return period_of_issue(draw_number);
}

std::optional<std::int64_t> PlatformSchedule::period_of_issue(std::string_view issue) const {
    if (issue.size() <= 8 || !_all_digits(issue)) {
        return std::nullopt;
    }
    const std::string day_text = std::string(issue.substr(0, 4)) + "-" +
                                 std::string(issue.substr(4, 2)) + "-" +
                                 std::string(issue.substr(6, 2));
    const auto day = core::parse_day(day_text);
    const auto sequence = core::parse_whole_number(issue.substr(8));
    if (!day || !sequence || *sequence < 1 || *sequence > world_.draws_per_day()) {
        return std::nullopt;
    }
    // Sequences start at 1, so on a day whose first period is 1000, sequence 3 is period 1002.
    const auto period = world_.first_period_of(*day) + *sequence - 1;
    // Only the canonical spelling (zero padding included) names a period.
    if (world_.issue_of(period) != issue) {
        return std::nullopt;
    }
    return period;
}

bool PlatformSchedule::numeric_draw_numbers(const core::LotteryDefinition& lottery) {
    return _form_of(lottery) == DrawNumberForm::running;
}

double PlatformSchedule::odds_of(const core::LotteryDefinition& lottery) {
    const auto& id = lottery.platform_lottery_id;
    if (id == "LUCKYSB") return 9.9;
    if (id == "XYFT") return 9.88;
    if (id == "AULUCKY5") return 9.75;
    if (id == "SSCJSC") return 9.8;
    return 9.85;
}

}  // namespace zelmoro::sandbox
