#pragma once

#include <string>
#include <vector>

// A Windows program gets one command line and splits it itself (CommandLineToArgvW and the C
// runtime follow the same rules): quoting must give back exactly the words we meant.
namespace zelmoro::platform::browser {

// `args[0]` is the program, quoted whole (its rules take it literally up to the next quote);
// every other word is quoted only when it has to be, with backslashes doubled where they
// stand before a quote. UTF-8 in and out.
std::string windows_command_line(const std::vector<std::string>& args);

}  // namespace zelmoro::platform::browser
