#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zelmoro::core {

using TimePoint = std::chrono::system_clock::time_point;
using Day = std::chrono::year_month_day;

// Every reading of "now" goes through a Clock so tests can set the time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};

// A clock that stands still until told otherwise.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start) : now_(start) {}
    TimePoint now() const override;
    void set(TimePoint t);
    void advance(std::chrono::system_clock::duration d);

private:
    mutable std::mutex mutex_;
    TimePoint now_;
};

// Local wall-clock text "YYYY-MM-DD HH:MM:SS".
std::string format_local_time(TimePoint t);
// Strict: exactly "YYYY-MM-DD HH:MM:SS" with a real calendar date and time in the years
// 1970 to 2199; absent otherwise.
std::optional<TimePoint> parse_local_time(std::string_view text);

Day local_day(TimePoint t);
// "HH:MM" of a real time of day (00:00 to 23:59).
bool is_time_of_day(std::string_view text);
// "YYYY-MM-DD"
std::string format_day(Day day);
std::optional<Day> parse_day(std::string_view text);

}  // namespace zelmoro::core
