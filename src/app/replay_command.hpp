#pragma once

#include <span>

namespace zelmoro::app {

// `zelmoro-terminal replay ...`: `args` are the words after "replay". Returns the exit status.
int run_replay_command(std::span<const char* const> args);

}  // namespace zelmoro::app
