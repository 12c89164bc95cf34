#include <windows.h>
// After windows.h, which it needs.
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>

#include "core/os/console.hpp"
#include "core/os/wide_text.hpp"

namespace zelmoro::core::os {
namespace {

std::atomic<void (*)()> stop_handler{nullptr};

BOOL WINAPI on_console_event(DWORD event) {
    const auto handler = stop_handler.load();
    if (handler == nullptr) return FALSE;
    handler();
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return TRUE;
        default:
            // Closing, signing off, shutting down: the process ends when this returns, so wait
            // here while the main thread finishes and exits (the system allows a few seconds).
            Sleep(INFINITE);
            return TRUE;
    }
}

}  // namespace

void on_stop_request(void (*on_stop)()) {
    stop_handler = on_stop;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void use_utf8_console() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

bool stdin_is_terminal() { return _isatty(_fileno(stdin)) != 0; }

std::vector<std::string> utf8_arguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i) arguments.push_back(narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace zelmoro::core::os
