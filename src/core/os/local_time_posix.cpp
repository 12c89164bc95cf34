/*
 * Fills a tm of the caller's own through localtime_r, whose tm_gmtoff then gives the offset.
 */
#include "core/os/local_time.hpp"

namespace zelmoro::core::os {

std::tm local_fields(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

long utc_offset_at(std::time_t t) { return local_fields(t).tm_gmtoff; }

}  // namespace zelmoro::core::os
