#include "core/app_version.hpp"

namespace zelmoro::core {

// Defined for this file alone, so a new version rebuilds one object.
const char* app_version() { return ZELMORO_VERSION; }

}  // namespace zelmoro::core
