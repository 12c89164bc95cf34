/*
 * Routes SIGINT and SIGTERM to one stored callback, and passes text and arguments through
 * unconverted.
 */
#include <unistd.h>

#include <csignal>

#include "core/os/console.hpp"

namespace zelmoro::core::os {
namespace {

void (*stop_handler)() = nullptr;

extern "C" void on_stop_signal(int) {
    if (stop_handler != nullptr) stop_handler();
}

}  // namespace

void on_stop_request(void (*on_stop)()) {
    stop_handler = on_stop;
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
}

void use_utf8_console() {}

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) != 0; }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    // With argc 0 there is no program name to skip, so the range is empty.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace zelmoro::core::os
