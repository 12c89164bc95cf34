#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform_surface.hpp"

// The platform account's status texts and timer delays, without the widgets.
namespace zelmoro::ui {

inline constexpr int BALANCE_REFRESH_MS = 30000;
inline constexpr int SESSION_KEEPALIVE_MS = 60000;
inline constexpr int SESSION_RECOVERY_COOLDOWN_SEC = 180;

// Wait before an odds fetch: 400 ms for the first initial try, 1200 ms for its retries,
// 60000 ms in the periodic stage.
int odds_refresh_delay_ms(bool initial, int attempt);

// The status after odds arrived: the sample odds of code 1 at the position when cached, else
// the count and the first entry in key order. Absent for an empty map.
std::optional<std::string> odds_loaded_text(std::string_view user, std::optional<double> sample,
                                            const platform::OddsMap& odds);

// The status when no odds came: the default odds and the end of the client's debug text.
std::string odds_failed_text(std::string_view user, std::string_view last_odds_debug,
                             double default_odds);

}  // namespace zelmoro::ui
