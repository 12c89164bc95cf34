#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/os/wide_text.hpp"
#include "core/utf8_path.hpp"
#include "platform/browser/browser_process.hpp"
#include "platform/browser/windows_command_line.hpp"

namespace zelmoro::platform::browser {
namespace {

namespace fs = std::filesystem;

// The code a killed browser ends with; it is never reported as the browser's own.
constexpr UINT KILLED_EXIT_CODE = 1;

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle)
        : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    HANDLE get() const { return handle_; }
    HANDLE* out() {
        reset();
        return &handle_;
    }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset() {
        if (handle_ != nullptr) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

std::string last_error_text() { return core::os::system_error_text(GetLastError()); }

bool make_inheritable(HANDLE handle) {
    return SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != 0;
}

std::string handle_number(HANDLE handle) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

// A job that ends every process in it once its last handle (ours) closes, also when this
// program crashes or is ended from the task manager.
OwnedHandle make_kill_on_close_job() {
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
        job.reset();
    }
    return job;
}

}  // namespace

struct BrowserProcess::Native {
    OwnedHandle process;
    OwnedHandle job;
    OwnedHandle command_write;
    OwnedHandle reply_read;
    DWORD pid = 0;
    bool exited = false;
    bool killed = false;
    std::optional<int> exit_code;
    std::atomic<bool> stopped{false};
};

BrowserProcess::BrowserProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}

// Our job handle is the last one: closing it ends whatever of the browser still runs.
BrowserProcess::~BrowserProcess() = default;

core::Result<std::unique_ptr<BrowserProcess>> BrowserProcess::start(const LaunchCommand& command) {
    using Answer = core::Result<std::unique_ptr<BrowserProcess>>;
    const std::string exe_text = core::utf8_text(command.executable);
    const auto failed = [&](const std::string& what) {
        return Answer::failure("无法启动 " + exe_text + "：" + what + last_error_text());
    };

    auto native = std::make_unique<Native>();
    // Created uninheritable; only the child's two ends are marked for it, and the handle
    // list below keeps any other inheritable handle of this process out of the child.
    OwnedHandle command_read, reply_write;
    if (!CreatePipe(command_read.out(), native->command_write.out(), nullptr, 0) ||
        !CreatePipe(native->reply_read.out(), reply_write.out(), nullptr, 0) ||
        !make_inheritable(command_read.get()) || !make_inheritable(reply_write.get())) {
        return failed("无法创建浏览器通信管道：");
    }

    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                        OPEN_EXISTING, 0, nullptr));
    if (!null_device) return failed("");
    OwnedHandle log;
    if (!command.log_file.empty()) {
        log = OwnedHandle(CreateFileW(command.log_file.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      &inherited, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!log) {
            const std::string error = last_error_text();
            return Answer::failure("无法打开浏览器日志 " + core::utf8_text(command.log_file) +
                                   "：" + error);
        }
    }
    const HANDLE output = log ? log.get() : null_device.get();

    native->job = make_kill_on_close_job();
    if (!native->job) return failed("");

    HANDLE inherit[] = {command_read.get(), reply_write.get(), null_device.get(), output};
    const std::size_t inherit_count = log ? 4 : 3;
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_memory(list_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size)) return failed("");
    struct ListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListGuard() { DeleteProcThreadAttributeList(list); }
    } list_guard{list};
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                   inherit_count * sizeof(HANDLE), nullptr, nullptr)) {
        return failed("");
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_device.get();
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;
    startup.lpAttributeList = list;

    // Chromium's Windows form of the pipe: the two handle values after the usual switch.
    std::vector<std::string> args{
        exe_text, "--remote-debugging-pipe",
        "--remote-debugging-io-pipes=" + handle_number(command_read.get()) + "," +
            handle_number(reply_write.get())};
    args.insert(args.end(), command.arguments.begin(), command.arguments.end());
    std::wstring line = core::os::widen(windows_command_line(args));

    // Suspended until it is in the job, so that nothing it starts escapes the job.
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(command.executable.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup.StartupInfo, &started)) {
        return failed("");
    }
    native->process = OwnedHandle(started.hProcess);
    OwnedHandle thread(started.hThread);
    native->pid = started.dwProcessId;
    if (!AssignProcessToJobObject(native->job.get(), native->process.get())) {
        auto answer = failed("");
        TerminateProcess(native->process.get(), KILLED_EXIT_CODE);
        return answer;
    }
    ResumeThread(thread.get());
    // Our copies of the child's ends close here, or its exit would never show as end of file.
    return Answer::success(std::unique_ptr<BrowserProcess>(new BrowserProcess(std::move(native))));
}

bool BrowserProcess::write_all(std::string_view bytes) {
    while (native_->command_write && !bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        if (!WriteFile(native_->command_write.get(), bytes.data(), chunk, &written, nullptr)) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return static_cast<bool>(native_->command_write);
}

std::size_t BrowserProcess::read_some(std::span<char> buffer) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1 << 20));
    while (!native_->stopped && native_->reply_read) {
        DWORD got = 0;
        if (!ReadFile(native_->reply_read.get(), buffer.data(), size, &got, nullptr)) return 0;
        if (got > 0) return got;
    }
    return 0;
}

// A read already under way is cancelled; one that has not begun sees the flag. Either way the
// pipe breaks once the job has ended the browser and its helpers.
void BrowserProcess::stop_reading() {
    native_->stopped = true;
    if (native_->reply_read) CancelIoEx(native_->reply_read.get(), nullptr);
}

void BrowserProcess::close_commands() { native_->command_write.reset(); }

void BrowserProcess::close_replies() { native_->reply_read.reset(); }

ProcessId BrowserProcess::id() const { return static_cast<ProcessId>(native_->pid); }

bool BrowserProcess::wait_for_exit(double seconds) {
    if (native_->exited) return true;
    const double ms = std::ceil((seconds > 0 ? seconds : 0) * 1000.0);
    const DWORD wait = ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
    if (WaitForSingleObject(native_->process.get(), wait) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    if (!native_->killed && GetExitCodeProcess(native_->process.get(), &code)) {
        native_->exit_code = static_cast<int>(code);
    }
    native_->exited = true;
    return true;
}

std::optional<int> BrowserProcess::exit_code() const { return native_->exit_code; }

void BrowserProcess::kill() {
    if (!native_->exited && WaitForSingleObject(native_->process.get(), 0) == WAIT_TIMEOUT)
        native_->killed = true;
    TerminateJobObject(native_->job.get(), KILLED_EXIT_CODE);
}

// Chromium holds "lockfile" in the profile open for writing, deleted when it closes, and
// lets others only read it: a write open that the sharing rules refuse means a browser runs.
bool profile_in_use(const fs::path& profile_dir) {
    const fs::path lock = profile_dir / L"lockfile";
    OwnedHandle probe(CreateFileW(lock.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return !probe && GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace zelmoro::platform::browser
