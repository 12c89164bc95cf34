#pragma once

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

// What differs between the Linux and the Windows (Wine) runs of the same suites.
namespace zelmoro::testing {

#ifdef _WIN32
inline constexpr bool ON_WINDOWS = true;
#else
inline constexpr bool ON_WINDOWS = false;
#endif

// Root writes to every folder, whatever its permission bits say.
inline bool is_superuser() {
#ifdef _WIN32
    return false;
#else
    return ::geteuid() == 0;
#endif
}

}  // namespace zelmoro::testing

// A test of something only Linux has skips on Windows and says what.
#define SKIP_ON_WINDOWS(what) \
    if (::zelmoro::testing::ON_WINDOWS) GTEST_SKIP() << "Linux only: " << (what)
