#pragma once

#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/models.hpp"

// Before the day's first run with real money the user is asked once, with what is at stake:
// the account, what one full losing run of the ladder costs, and where the run stops itself.
namespace zelmoro::ui {

inline constexpr const char* REAL_START_TITLE = "真实投注确认";

std::string real_start_question(const std::string& account, const core::AppSettings& settings);

class RealStartGate {
public:
    // Whether a real start on `day` must still be confirmed.
    bool must_ask(core::Day day) const { return confirmed_on_ != day; }
    void confirmed(core::Day day) { confirmed_on_ = day; }

private:
    std::optional<core::Day> confirmed_on_;
};

}  // namespace zelmoro::ui
