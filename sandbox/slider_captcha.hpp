#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/outcome.hpp"

namespace zelmoro::sandbox {

// The slider captcha of the sign-in page: a gap at a random offset in a 300 px track, a 40 px
// handle a person drags onto it (the page draws them). The page posts the pointer track; a
// plausible drag earns a one-time ticket that the sign-in takes.
class SliderCaptcha {
public:
    static constexpr int GAP_MIN = 80;
    static constexpr int GAP_MAX = 240;

    struct Challenge {
        std::string id;
        int gap = 0;
    };
    // The handle's left offset (px) `t` milliseconds after the press.
    struct DragPoint {
        double x = 0;
        double t = 0;
    };

    Challenge issue();
    // Uses the challenge up, pass or fail; a ticket when the drag is plausible and ends at the
    // gap.
    core::Result<std::string> check(const std::string& challenge_id,
                                    const std::vector<DragPoint>& track);
    // True once per ticket issued by `check`, within its lifetime.
    bool redeem(const std::string& ticket);

private:
    using SteadyPoint = std::chrono::steady_clock::time_point;
    struct Issued {
        int gap = 0;
        SteadyPoint at;
    };

    // Drops what has lived too long; caller holds the lock.
    void expire(SteadyPoint now);

    std::mutex mutex_;
    std::map<std::string, Issued> challenges_;
    std::map<std::string, SteadyPoint> tickets_;
};

}  // namespace zelmoro::sandbox
