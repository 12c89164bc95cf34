// The DevTools pipe on Windows against a stand-in browser (a real child process that speaks
// the pipe's framing): real CreateProcess, real inherited handles, a real job object.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "core/os/folders.hpp"
#include "core/os/wide_text.hpp"
#include "core/utf8_path.hpp"
#include "platform/browser/devtools_pipe.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::platform::browser {
namespace {

namespace fs = std::filesystem;
using core::Json;

fs::path stand_in() { return core::os::executable_path().parent_path() / L"browser_stand_in.exe"; }

// Whether the process with this id ends within `seconds`; an id no process has any more
// counts as ended.
bool ends_within(DWORD pid, double seconds) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return true;
    const DWORD waited = WaitForSingleObject(process, static_cast<DWORD>(seconds * 1000));
    CloseHandle(process);
    return waited == WAIT_OBJECT_0;
}

class DevToolsPipeWindows : public ::testing::Test {
protected:
    std::shared_ptr<DevToolsPipe> spawn(std::vector<std::string> arguments = {}) {
        auto pipe = DevToolsPipe::spawn({stand_in(), std::move(arguments), log_file()});
        if (!pipe) throw std::runtime_error(pipe.error());
        return pipe.value();
    }
    fs::path log_file() const { return dir_.path() / L"browser.log"; }

    testing::TempDir dir_;
};

TEST_F(DevToolsPipeWindows, CommandsRepliesAndEventsCrossTheInheritedHandles) {
    auto pipe = spawn();
    std::mutex mutex;
    std::vector<std::string> seen;
    pipe->add_listener([&](const DevToolsEvent& event) {
        std::lock_guard lock(mutex);
        seen.push_back(event.method + " " + event.params.dump());
    });

    const auto version = pipe->call("Browser.getVersion", Json::object(), 20);
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(version.value()["product"], "StandIn/1.0");

    // Replies cut into many writes, with the event before them in the same write; several
    // callers at once each get their own reply.
    std::vector<std::future<core::Result<Json>>> echoes;
    for (int i = 0; i < 8; ++i) {
        echoes.push_back(std::async(std::launch::async, [&pipe, i] {
            return pipe->call("Test.echo", {{"n", i}, {"text", "投注 \"x\"\\"}}, 20);
        }));
    }
    for (int i = 0; i < 8; ++i) {
        const auto echo = echoes[i].get();
        ASSERT_TRUE(echo) << echo.error();
        EXPECT_EQ(echo.value(), Json({{"n", i}, {"text", "投注 \"x\"\\"}}));
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen.size(), 8u);
        for (const auto& event : seen) EXPECT_EQ(event.rfind("Test.echoed {", 0), 0u) << event;
    }

    const auto unknown = pipe->call("No.suchMethod", Json::object(), 20);
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().find("No.suchMethod"), std::string::npos) << unknown.error();
    EXPECT_TRUE(pipe->is_open());

    // A clean exit on Browser.close, the child's output in the log file.
    pipe->close(10);
    EXPECT_TRUE(pipe->exited());
    EXPECT_EQ(pipe->exit_code(), 0);
    std::ifstream log(log_file());
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("stand-in browser up"), std::string::npos) << text.str();
}

// The words reach the child as they were meant, the pipe's two switches first; no handle of
// ours but the two pipe ends and the standard streams goes with them.
TEST_F(DevToolsPipeWindows, ChildGetsItsWordsAndNoOtherHandleOfOurs) {
    const fs::path marker = dir_.path() / L"not-for-the-browser.txt";
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE ours = CreateFileW(marker.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(ours, INVALID_HANDLE_VALUE);

    const std::vector<std::string> words = {"--user-data-dir=C:\\用户\\资料 夹\\", "a\"b", "",
                                            "tab\there", "\\\\server\\share\\"};
    auto pipe = spawn(words);
    const auto answer = pipe->call("Test.arguments", Json::object(), 20);
    ASSERT_TRUE(answer) << answer.error();
    const auto args = answer.value()["arguments"].get<std::vector<std::string>>();
    ASSERT_EQ(args.size(), 3 + words.size()) << answer.value().dump();
    EXPECT_EQ(core::utf8_path(args[0]), stand_in());
    EXPECT_EQ(args[1], "--remote-debugging-pipe");
    EXPECT_EQ(args[2].rfind("--remote-debugging-io-pipes=", 0), 0u) << args[2];
    EXPECT_EQ(std::vector<std::string>(args.begin() + 3, args.end()), words);

    const auto behind =
        pipe->call("Test.fileBehind", {{"handle", reinterpret_cast<std::uintptr_t>(ours)}}, 20);
    ASSERT_TRUE(behind) << behind.error();
    EXPECT_EQ(behind.value()["path"].get<std::string>().find("not-for-the-browser"),
              std::string::npos)
        << behind.value().dump();
    CloseHandle(ours);
}

TEST_F(DevToolsPipeWindows, BrowserDyingMidMessageFailsEveryWaiterClearly) {
    auto pipe = spawn();
    ASSERT_TRUE(pipe->call("Browser.getVersion", Json::object(), 20));
    auto event = pipe->expect_event([](const DevToolsEvent& e) { return e.method == "Never"; });
    // Limits far beyond the suite's own: only the pipe's closing can end these waits.
    auto waiting = std::async(std::launch::async, [&] { return event->wait(3600); });

    const auto died = pipe->call("Test.dieMidMessage", Json::object(), 3600);
    ASSERT_FALSE(died);
    EXPECT_EQ(died.error(), "浏览器已关闭或已退出");
    EXPECT_FALSE(waiting.get().has_value());
    EXPECT_FALSE(pipe->is_open());
    const auto after = pipe->call("Browser.getVersion", Json::object(), 3600);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "浏览器已关闭或已退出");
    pipe->close(1);
    EXPECT_TRUE(pipe->exited());
    EXPECT_EQ(pipe->exit_code(), 3);
}

TEST_F(DevToolsPipeWindows, BrowserThatWillNotCloseIsKilled) {
    auto pipe = spawn();
    ASSERT_TRUE(pipe->call("Test.ignoreClose", Json::object(), 20));
    pipe->close(0.5);
    EXPECT_TRUE(pipe->exited());
    EXPECT_FALSE(pipe->is_open());
    // Ended by us, so no code of its own.
    EXPECT_EQ(pipe->exit_code(), std::nullopt);
}

// Whatever the browser started goes with it: when the pipe closes it, and when the program
// that holds the pipe ends without closing anything.
TEST_F(DevToolsPipeWindows, BrowserAndItsHelpersEndWithTheirOwner) {
    auto pipe = spawn();
    const auto helper = pipe->call("Test.startHelper", Json::object(), 20);
    ASSERT_TRUE(helper) << helper.error();
    const auto helper_pid = helper.value()["pid"].get<DWORD>();
    ASSERT_NE(helper_pid, 0u);
    EXPECT_FALSE(ends_within(helper_pid, 0.5));
    pipe.reset();
    EXPECT_TRUE(ends_within(helper_pid, 20));

    // A program holding a browser, ended from outside (as the task manager would end it). The
    // browser itself would exit at the end of its pipe; its helper goes only with the job.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr;
    ASSERT_TRUE(CreatePipe(&out_read, &out_write, &inheritable, 0));
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    std::wstring line = L"\"" + stand_in().wstring() + L"\" --hold-browser";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out_write;
    startup.hStdError = out_write;
    PROCESS_INFORMATION holder{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &holder));
    CloseHandle(out_write);
    CloseHandle(holder.hThread);
    std::string printed;
    char c = 0;
    DWORD got = 0;
    while (ReadFile(out_read, &c, 1, &got, nullptr) && got == 1 && c != '\n') printed += c;
    CloseHandle(out_read);
    ASSERT_FALSE(printed.empty()) << "the holder's browser started no helper";
    const auto held_helper = static_cast<DWORD>(std::stoul(printed));
    EXPECT_FALSE(ends_within(held_helper, 0.5));
    TerminateProcess(holder.hProcess, 9);
    CloseHandle(holder.hProcess);
    EXPECT_TRUE(ends_within(held_helper, 20));
}

TEST(DevToolsPipeWindowsStart, MissingProgramSaysWhichAndWhy) {
    const fs::path missing = core::utf8_path("C:\\没有\\chrome.exe");
    const auto pipe = DevToolsPipe::spawn({missing, {}, {}});
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().rfind("无法启动 C:\\没有\\chrome.exe：", 0), 0u) << pipe.error();
}

}  // namespace
}  // namespace zelmoro::platform::browser
