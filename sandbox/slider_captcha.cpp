/*
 * Issues slider challenges and trades a plausible drag for a one-time ticket. The gap stays on
 * this side under a random id until check takes it out and judges the track against it; a pass
 * stores a new ticket, which redeem later removes. Challenges and tickets share one mutex, and
 * each public call sweeps both maps before it uses them.
 */
#include "slider_captcha.hpp"

#include <cmath>

#include "core/random.hpp"
#include "platform_sessions.hpp"

namespace zelmoro::sandbox {

namespace {

constexpr auto CHALLENGE_LIFETIME = std::chrono::minutes(5);
constexpr auto TICKET_LIFETIME = std::chrono::minutes(2);
// Bounds memory when pages are loaded and never used.
constexpr std::size_t MAX_OUTSTANDING = 10000;

constexpr std::size_t MIN_MOVES = 5;
constexpr double MIN_DRAG_MS = 150;
constexpr double MAX_DRAG_MS = 30000;
constexpr double GAP_TOLERANCE_PX = 6;
// A hand wobbles back a little; a drag that mostly goes backwards is no drag.
constexpr double BACKTRACK_ALLOWANCE_PX = 15;
// With 100 px of forward travel, up to 15 + 0.25 * 100 = 40 px backwards still passes.
constexpr double BACKTRACK_SHARE = 0.25;

template <class Map, class Lifetime>
void _drop_old(Map& items, std::chrono::steady_clock::time_point now, Lifetime lifetime,
               auto issued_at) {
    std::erase_if(items, [&](const auto& item) { return now - issued_at(item.second) > lifetime; });
    // Eviction follows key order, not age, so an entry still within its lifetime can go. Stopping
    // below the limit leaves room for the entry the caller may add next.
    while (items.size() >= MAX_OUTSTANDING) {
        items.erase(items.begin());
    }
}

// Why a drag does not pass, or nothing when it does.
core::Outcome _judge_drag(const std::vector<SliderCaptcha::DragPoint>& track, int gap) {
    using core::Outcome;
    // This also guarantees that track.back() below has a point to read.
    if (track.size() < MIN_MOVES) {
        return Outcome::failure("too few moves");
    }
    double forward = 0;
    double backward = 0;
    for (std::size_t i = 0; i < track.size(); ++i) {
        const auto& point = track[i];
        // NaN makes comparisons false, so it would slip past the limits below if it were not
        // refused here.
        if (!std::isfinite(point.x) || !std::isfinite(point.t) || point.t < 0) {
            return Outcome::failure("malformed point");
        }
        if (i > 0) {
            if (point.t < track[i - 1].t) {
                return Outcome::failure("time runs backwards");
            }
            const double step = point.x - track[i - 1].x;
            (step >= 0 ? forward : backward) += std::abs(step);
        }
    }
    // Times never decrease by now, so the last one is the longest time since the press.
    const double duration = track.back().t;
    if (duration < MIN_DRAG_MS || duration > MAX_DRAG_MS) {
        return Outcome::failure("implausible drag time");
    }
    if (backward > BACKTRACK_ALLOWANCE_PX + BACKTRACK_SHARE * forward) {
        return Outcome::failure("not a forward drag");
    }
    // For a gap at 120, a drag may end anywhere from 114 to 126.
    if (std::abs(track.back().x - gap) > GAP_TOLERANCE_PX) {
        return Outcome::failure("does not end at the gap");
    }
    return Outcome::success();
}

}  // namespace

SliderCaptcha::Challenge SliderCaptcha::issue() {
    Challenge challenge{new_secret_hex(), static_cast<int>(core::random_between(GAP_MIN, GAP_MAX))};
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    expire(now);
    challenges_[challenge.id] = Issued{challenge.gap, now};
    return challenge;
}

core::Result<std::string> SliderCaptcha::check(const std::string& challenge_id,
                                               const std::vector<DragPoint>& track) {
    using Ticket = core::Result<std::string>;
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    expire(now);
    const auto it = challenges_.find(challenge_id);
    if (it == challenges_.end()) {
        return Ticket::failure("unknown or used challenge");
    }
    const int gap = it->second.gap;
    // Removed before the verdict, so a failed drag cannot be tried again on the same id. The gap
    // is copied first because erasing invalidates the iterator.
    challenges_.erase(it);
    if (auto verdict = _judge_drag(track, gap); !verdict) {
        return Ticket::failure(verdict.error());
    }
    auto ticket = new_secret_hex();
    tickets_[ticket] = now;
    return Ticket::success(std::move(ticket));
}

bool SliderCaptcha::redeem(const std::string& ticket) {
    const std::lock_guard lock(mutex_);
    expire(std::chrono::steady_clock::now());
    // The erase count is 1 the first time and 0 for a ticket that is unknown, expired or already
    // redeemed.
    return tickets_.erase(ticket) > 0;
}

void SliderCaptcha::expire(SteadyPoint now) {
    _drop_old(challenges_, now, CHALLENGE_LIFETIME, [](const Issued& issued) { return issued.at; });
    _drop_old(tickets_, now, TICKET_LIFETIME, [](SteadyPoint at) { return at; });
}

}  // namespace zelmoro::sandbox
