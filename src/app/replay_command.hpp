#pragma once

#include <span>
#include <string>

namespace zelmoro::app {

// `zelmoro-terminal replay ...`: `args` are the words after "replay". Returns the exit status.
int run_replay_command(std::span<const std::string> args);

}  // namespace zelmoro::app
