#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.hpp"

// The browser's process and the two ends of its DevTools pipe that stay with us. Linux hands
// the child its ends as fds 3 and 4; Windows names two inherited handles on the command line
// and puts the child in a job object that ends it with this program.
namespace zelmoro::platform::browser {

struct LaunchCommand {
    std::filesystem::path executable;
    // Switches after the executable; the debugging-pipe switches are added by the launcher.
    std::vector<std::string> arguments;
    // The child's stdout and stderr are appended here; empty sends them nowhere.
    std::filesystem::path log_file;
};

using ProcessId = long;

class BrowserProcess {
public:
    // The child inherits nothing of ours but its two pipe ends and its standard streams.
    static core::Result<std::unique_ptr<BrowserProcess>> start(const LaunchCommand& command);
    // Closes our ends; on Windows closing the job also ends the child.
    ~BrowserProcess();
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    // All of `bytes`, or false once the browser's end is gone. One writer at a time, and
    // never at the same time as `close_commands`.
    bool write_all(std::string_view bytes);
    // The next bytes the browser wrote; 0 at end of file (the browser exited or was killed,
    // or `stop_reading` was called). One reader at a time.
    std::size_t read_some(std::span<char> buffer);
    // Ends a read under way and every later one, even while a helper process of the browser
    // still holds its end. Safe from any thread.
    void stop_reading();
    void close_commands();
    // After the reader has gone.
    void close_replies();

    ProcessId id() const;
    // Waits up to `seconds` for the process to end and collects it; true once it has.
    bool wait_for_exit(double seconds);
    // The code of a process that ended by itself; absent while it runs or once it was killed.
    std::optional<int> exit_code() const;
    // Ends the browser at once (on Windows with every process it started).
    void kill();

private:
    struct Native;
    explicit BrowserProcess(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

// Chromium's own lock in the profile folder is held by a browser that runs now.
bool profile_in_use(const std::filesystem::path& profile_dir);

}  // namespace zelmoro::platform::browser
