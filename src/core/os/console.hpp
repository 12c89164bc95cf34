#pragma once

#include <string>
#include <vector>

// A console program's dealings with its console.
namespace zelmoro::core::os {

// `on_stop` runs (on any thread, possibly more than once) when the user asks the program to
// end: Ctrl-C or SIGTERM on Linux; Ctrl-C, Ctrl-Break, closing the console window, signing
// off or shutting down on Windows, where the program then has a few seconds to finish before
// the system ends it. `on_stop` may only set a flag.
void on_stop_request(void (*on_stop)());
// Text written to the console is UTF-8 (Windows' console otherwise reads its code page).
void use_utf8_console();
bool stdin_is_terminal();
// The command line's arguments after the program's name, in UTF-8 (Windows passes `argv` in
// the ANSI code page, which cannot hold every file name).
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace zelmoro::core::os
