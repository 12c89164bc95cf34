#pragma once

#include <string_view>

#include "platform/platform_surface.hpp"

// What the client concludes about a bet from what the platform said, or did not say.
namespace zelmoro::platform {

// The kind of a refusal the platform worded itself, by its words alone (never by digits, which
// draw numbers and bet ids are full of).
BetFailure kind_of_refusal(std::string_view message);

}  // namespace zelmoro::platform
