#pragma once

#include <ctime>

// The local zone's calendar fields; reentrant on every system.
namespace zelmoro::core::os {

std::tm local_fields(std::time_t t);
// Seconds east of UTC of the local zone at `t`.
long utc_offset_at(std::time_t t);

}  // namespace zelmoro::core::os
