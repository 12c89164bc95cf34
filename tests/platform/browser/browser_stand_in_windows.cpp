// A stand-in for Chromium on Windows, where no Chromium can run here: it takes the DevTools
// pipe's two handles from --remote-debugging-io-pipes as Chromium does and answers NUL-ended
// JSON commands, so the transport's tests meet real processes, handles and framing.
//
//   (with the pipe switches)  answers commands until Browser.close or the pipe's end
//   --sleep                   sleeps (a helper process the browser started)
//   --hold-browser            starts itself as a browser through DevToolsPipe, has it start a
//                             helper, prints the helper's process id and sleeps: a program
//                             that owns a browser
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/json_value.hpp"
#include "core/os/folders.hpp"
#include "core/os/wide_text.hpp"
#include "platform/browser/devtools_pipe.hpp"

namespace {

using zelmoro::core::Json;
using zelmoro::core::os::narrow;
using zelmoro::core::os::widen;

std::vector<std::string> own_arguments() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(narrow(words[i]));
    LocalFree(words);
    return args;
}

void write_bytes(HANDLE out, const std::string& bytes) {
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void send(HANDLE out, const Json& message) { write_bytes(out, message.dump() + '\0'); }

DWORD start_sleeper() {
    std::wstring line = L"\"" + zelmoro::core::os::executable_path().wstring() + L"\" --sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &started)) {
        return 0;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return started.dwProcessId;
}

// The file a handle value of this process stands for, or empty when it is none.
std::string file_behind(std::uint64_t value) {
    const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
    if (GetFileType(handle) != FILE_TYPE_DISK) return {};
    wchar_t path[MAX_PATH * 2] = {};
    const DWORD length = GetFinalPathNameByHandleW(handle, path, MAX_PATH * 2, 0);
    return length > 0 && length < MAX_PATH * 2 ? narrow({path, length}) : std::string();
}

int answer(HANDLE in, HANDLE out, const std::vector<std::string>& args) {
    std::string buffer;
    char chunk[4096];
    bool closes = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, chunk, sizeof chunk, &got, nullptr) || got == 0) return 0;
        buffer.append(chunk, got);
        for (std::size_t nul; (nul = buffer.find('\0')) != std::string::npos;) {
            auto parsed = zelmoro::core::parse_json(std::string_view(buffer).substr(0, nul));
            buffer.erase(0, nul + 1);
            if (!parsed || !parsed->is_object()) {
                send(out, {{"error", {{"code", -32700}, {"message", "Message must be JSON"}}}});
                continue;
            }
            const Json& command = *parsed;
            const Json id = command.value("id", Json());
            const std::string method = command.value("method", "");
            const Json params = command.value("params", Json::object());
            if (method == "Browser.getVersion") {
                send(out, {{"id", id}, {"result", {{"product", "StandIn/1.0"}}}});
            } else if (method == "Browser.close") {
                if (!closes) continue;
                send(out, {{"id", id}, {"result", Json::object()}});
                return 0;
            } else if (method == "Test.ignoreClose") {
                closes = false;
                send(out, {{"id", id}, {"result", Json::object()}});
            } else if (method == "Test.echo") {
                // The event first and both in one write, the reply then a few bytes at a time.
                const std::string event =
                    Json{{"method", "Test.echoed"}, {"params", params}}.dump() + '\0';
                const std::string reply = Json{{"id", id}, {"result", params}}.dump() + '\0';
                write_bytes(out, event + reply.substr(0, 5));
                for (std::size_t at = 5; at < reply.size(); at += 7) {
                    write_bytes(out, reply.substr(at, 7));
                    Sleep(1);
                }
            } else if (method == "Test.arguments") {
                send(out, {{"id", id}, {"result", {{"arguments", args}}}});
            } else if (method == "Test.fileBehind") {
                const auto handle = params.value("handle", std::uint64_t{0});
                send(out, {{"id", id}, {"result", {{"path", file_behind(handle)}}}});
            } else if (method == "Test.startHelper") {
                send(out, {{"id", id}, {"result", {{"pid", start_sleeper()}}}});
            } else if (method == "Test.dieMidMessage") {
                write_bytes(out, "{\"id\":" + id.dump() + ",\"result\":{\"par");
                ExitProcess(3);
            } else {
                send(out,
                     {{"id", id},
                      {"error", {{"code", -32601}, {"message", "'" + method + "' wasn't found"}}}});
            }
        }
    }
}

int hold_browser() {
    auto pipe = zelmoro::platform::browser::DevToolsPipe::spawn(
        {zelmoro::core::os::executable_path(), {}, {}});
    if (!pipe) return 2;
    const auto helper = pipe.value()->call("Test.startHelper", Json::object(), 30);
    if (!helper) return 2;
    std::printf("%lu\n", helper.value()["pid"].get<unsigned long>());
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}

}  // namespace

int main() {
    const auto args = own_arguments();
    for (const auto& arg : args) {
        if (arg == "--sleep") {
            Sleep(INFINITE);
            return 0;
        }
        if (arg == "--hold-browser") return hold_browser();
    }
    const std::string pipes_switch = "--remote-debugging-io-pipes=";
    for (const auto& arg : args) {
        if (arg.rfind(pipes_switch, 0) != 0) continue;
        const std::string value = arg.substr(pipes_switch.size());
        const auto comma = value.find(',');
        const auto in = reinterpret_cast<HANDLE>(
            static_cast<std::uintptr_t>(std::stoull(value.substr(0, comma))));
        const auto out = reinterpret_cast<HANDLE>(
            static_cast<std::uintptr_t>(std::stoull(value.substr(comma + 1))));
        std::printf("stand-in browser up\n");
        std::fflush(stdout);
        return answer(in, out, args);
    }
    return 64;
}
