#pragma once

namespace zelmoro::core {

// The version the build was made as (the project's version, also the package's).
const char* app_version();

}  // namespace zelmoro::core
