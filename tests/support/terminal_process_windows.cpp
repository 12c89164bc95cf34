#include <windows.h>

#include <stdexcept>

#include "core/os/wide_text.hpp"
#include "support/terminal_process.hpp"

namespace zelmoro::testing {

namespace {

HANDLE handle_of(std::intptr_t child) { return reinterpret_cast<HANDLE>(child); }

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

TerminalProcess::TerminalProcess(const std::string& executable,
                                 const std::vector<std::string>& args, bool own_process_group)
    : own_process_group_(own_process_group) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0)) throw std::runtime_error("pipe failed");
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE no_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherited, OPEN_EXISTING, 0, nullptr);

    // Only these handles go to the program, whatever else this process has made inheritable.
    HANDLE handles[] = {write_end, no_input};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attribute_room(size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_room.data());
    InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                              sizeof handles, nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = no_input;
    startup.StartupInfo.hStdOutput = write_end;
    startup.StartupInfo.hStdError = write_end;
    startup.lpAttributeList = attributes;

    // A bare program name is found beside this test program first.
    std::wstring command_line = quoted(core::os::widen(executable));
    for (const auto& arg : args) command_line += L" " + quoted(core::os::widen(arg));
    // A console of its own (without a window) that interrupt() can send Ctrl-C to.
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT |
                        CREATE_NO_WINDOW | (own_process_group ? CREATE_NEW_PROCESS_GROUP : 0);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags,
                                        nullptr, nullptr, &startup.StartupInfo, &process);
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    CloseHandle(write_end);
    CloseHandle(no_input);
    if (!started) {
        CloseHandle(read_end);
        throw std::runtime_error("cannot run " + executable + ": " +
                                 core::os::system_error_text(error));
    }
    CloseHandle(process.hThread);
    child_ = reinterpret_cast<std::intptr_t>(process.hProcess);
    reader_ = std::thread(
        [this, pipe = reinterpret_cast<std::intptr_t>(read_end)] { _read_output(pipe); });
}

TerminalProcess::~TerminalProcess() {
    if (child_ != -1) {
        TerminateProcess(handle_of(child_), 1);
        WaitForSingleObject(handle_of(child_), INFINITE);
        CloseHandle(handle_of(child_));
    }
    // The program's end closes the pipe, which ends the reader.
    if (reader_.joinable()) reader_.join();
}

void TerminalProcess::_read_output(std::intptr_t pipe) {
    char buffer[1024];
    DWORD got = 0;
    while (ReadFile(handle_of(pipe), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        _add_output(buffer, got);
    }
    CloseHandle(handle_of(pipe));
    _end_output();
}

int TerminalProcess::interrupt() {
    if (child_ == -1) return -1;
    // Ctrl-C reaches the processes of a console: join the program's for the moment, and
    // let this process ignore the event it sends.
    const DWORD id = GetProcessId(handle_of(child_));
    FreeConsole();
    if (AttachConsole(id)) {
        SetConsoleCtrlHandler(nullptr, TRUE);
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        FreeConsole();
    }
    return wait_exit();
}

int TerminalProcess::wait_exit() {
    if (child_ == -1) return -1;
    WaitForSingleObject(handle_of(child_), INFINITE);
    DWORD code = 0;
    const bool known = GetExitCodeProcess(handle_of(child_), &code);
    CloseHandle(handle_of(child_));
    child_ = -1;
    _await_output_end();
    return known ? static_cast<int>(code) : -1;
}

}  // namespace zelmoro::testing
