#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue.hpp"
#include "platform_ledger.hpp"
#include "slider_captcha.hpp"

namespace zelmoro::sandbox {

// Text made safe for HTML element content and quoted attribute values.
std::string html_escape(std::string_view text);

// The sign-in page: account, password, the slider captcha and the sign-in button. `lottery`
// is the platform lottery the player page opens on afterwards.
std::string sign_in_page(const SliderCaptcha::Challenge& challenge, const std::string& lottery);

struct PlayerView {
    std::string account;
    const core::LotteryDefinition* lottery = nullptr;
    std::string draw_number;
    int status = 0;
    std::string close_time;
    double balance = 0;
    // Newest first.
    std::vector<PlacedBet> recent_bets;
    // The account's reloads asked so far; the page reloads itself at the next one.
    std::uint64_t reload_generation = 0;
    // When given, the page goes to the player page anew this long after it was served.
    std::optional<long long> redirect_after_ms;
};

// The player area: the lottery, its period taking bets, the balance and recent bets.
std::string player_page(const PlayerView& view);

// What a platform shows with status 200 when it wants the member to sign in again.
std::string sign_in_again_page();

}  // namespace zelmoro::sandbox
