#pragma once

#include <string>
#include <vector>

namespace zelmoro::testing {

// A program run to its end.
struct ProgramRun {
    int exit_code = -1;  // -1: it could not start or ended by a signal
    std::string output;  // standard output and standard error together
};

// Starts `args[0]` with `args` (no shell), standard input empty, and waits for its end.
ProgramRun run_program(std::vector<std::string> args);

}  // namespace zelmoro::testing
