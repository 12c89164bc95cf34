#include "core/clock.hpp"

#include <cstdio>
#include <ctime>

#include "core/os/local_time.hpp"

namespace zelmoro::core {
namespace {

bool all_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return !s.empty();
}

int to_int(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// Times outside these years are no real draw or bet time, and far ones would overflow the
// clock's nanosecond count.
constexpr int EARLIEST_YEAR = 1970;
constexpr int LATEST_YEAR = 2199;

using os::utc_offset_at;

}  // namespace

TimePoint ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::set(TimePoint t) {
    std::lock_guard lock(mutex_);
    now_ = t;
}

void ManualClock::advance(std::chrono::system_clock::duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
}

std::string format_local_time(TimePoint t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    const std::tm local = os::local_fields(secs);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

std::optional<TimePoint> parse_local_time(std::string_view text) {
    // YYYY-MM-DD HH:MM:SS, nothing more or less.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto year = text.substr(0, 4), month = text.substr(5, 2), day = text.substr(8, 2);
    const auto hour = text.substr(11, 2), minute = text.substr(14, 2), second = text.substr(17, 2);
    for (auto part : {year, month, day, hour, minute, second}) {
        if (!all_digits(part)) return std::nullopt;
    }
    const std::chrono::year_month_day ymd{std::chrono::year{to_int(year)},
                                          std::chrono::month{static_cast<unsigned>(to_int(month))},
                                          std::chrono::day{static_cast<unsigned>(to_int(day))}};
    if (!ymd.ok() || to_int(year) < EARLIEST_YEAR || to_int(year) > LATEST_YEAR ||
        to_int(hour) > 23 || to_int(minute) > 59 || to_int(second) > 59) {
        return std::nullopt;
    }
    // The fields read as a UTC time, less the zone's offset there; where the offset changes
    // between the two instants (a daylight-saving switch), the offset at the result. Not
    // mktime: it looks at the zone file on disk on every call, which a replay makes millions
    // of times.
    const auto as_utc = std::chrono::sys_days(ymd) + std::chrono::hours(to_int(hour)) +
                        std::chrono::minutes(to_int(minute)) + std::chrono::seconds(to_int(second));
    const std::time_t fields = std::chrono::system_clock::to_time_t(as_utc);
    std::time_t secs = fields - utc_offset_at(fields);
    if (const long offset = utc_offset_at(secs); offset != utc_offset_at(fields)) {
        secs = fields - offset;
    }
    return std::chrono::system_clock::from_time_t(secs);
}

Day local_day(TimePoint t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    const std::tm local = os::local_fields(secs);
    return Day{std::chrono::year{local.tm_year + 1900},
               std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
               std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

std::string format_day(Day day) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return buf;
}

std::optional<Day> parse_day(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
    if (!all_digits(y) || !all_digits(m) || !all_digits(d)) return std::nullopt;
    const Day day{std::chrono::year{to_int(y)},
                  std::chrono::month{static_cast<unsigned>(to_int(m))},
                  std::chrono::day{static_cast<unsigned>(to_int(d))}};
    if (!day.ok()) return std::nullopt;
    return day;
}

bool is_time_of_day(std::string_view text) {
    if (text.size() != 5 || text[2] != ':') return false;
    const auto hours = text.substr(0, 2), minutes = text.substr(3, 2);
    return all_digits(hours) && all_digits(minutes) && to_int(hours) < 24 && to_int(minutes) < 60;
}

}  // namespace zelmoro::core
