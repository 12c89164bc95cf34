#include <time.h>

#include "core/os/local_time.hpp"

namespace zelmoro::core::os {

std::tm local_fields(std::time_t t) {
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

// Windows' tm has no offset field: the local fields read as UTC, less the instant.
long utc_offset_at(std::time_t t) {
    std::tm local = local_fields(t);
    return static_cast<long>(_mkgmtime(&local) - t);
}

}  // namespace zelmoro::core::os
