#pragma once

#include <string>
#include <vector>

#include "core/json_value.hpp"
#include "core/models.hpp"
#include "core/outcome.hpp"

namespace zelmoro::core {

// config.json in the config folder (get_config_dir); never fails: missing or malformed files
// give defaults.
AppSettings load_settings();
// The settings that a parsed settings object holds, by the same rules as the file.
AppSettings settings_from_json(const Json& obj);
// Whole file, atomically; the two secrets protected, the chat key never written.
Outcome save_settings(const AppSettings& settings);

std::string resolve_member_site_url(const AppSettings* settings);

// The largest stake a ladder holds: 2^53, up to which every whole number is exact in a double,
// so that a ladder written out and read back is the same ladder.
inline constexpr double MAX_LADDER_STAKE = 9007199254740992.0;
// A whole-number stake above nothing and no larger than MAX_LADDER_STAKE (never infinite).
bool ladder_holds(double stake);
std::string format_martingale_amounts(const std::vector<double>& amounts);

}  // namespace zelmoro::core
