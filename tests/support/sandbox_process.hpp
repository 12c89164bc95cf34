#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace zelmoro::testing {

// The first of four consecutive loopback ports that are free now, for a sandbox started by
// other means than SandboxProcess.
int pick_free_port_base();

// zelmoro-sandbox started as a child process on a free port base; stopped with SIGTERM when
// the object goes away.
class SandboxProcess {
public:
    struct Options {
        int period_seconds = 60;
        std::uint64_t seed = 7;
        // Where the world keeps its accounts; empty: a fresh folder that goes with the process.
        std::string data_dir = {};
        // Leaves the folder to the program (no --data-dir), to see where it keeps it.
        bool own_default_data_dir = false;
        // The program to start; empty: the sandbox this build made.
        std::string program = {};
        // Further flags, e.g. {"--platform-idle", "2"}.
        std::vector<std::string> extra_args = {};
    };

    // Starts the program and waits until every service is ready; throws std::runtime_error
    // when it does not come up.
    explicit SandboxProcess(Options options);
    SandboxProcess() : SandboxProcess(Options{}) {}
    ~SandboxProcess();
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    int port_base() const { return port_base_; }
    // Origin of a service by the name it announced, e.g. "draw-data" -> "http://127.0.0.1:N".
    std::string origin(const std::string& service) const;
    std::string draw_origin() const { return origin("draw-data"); }
    // The folder the world keeps its accounts and the platform's books in (platform_ledger.json);
    // empty when the program chose its own.
    std::string data_dir() const {
        return own_data_ ? own_data_->path().string() : options_.data_dir;
    }

    // Sends SIGTERM and waits; returns the exit status as waitpid reports it.
    int stop();
    // Starts the program again on the same ports and data folder (after `stop`), as a service
    // that went away and came back; throws std::runtime_error when it does not come up.
    void restart();

private:
    bool launch(int port_base, std::string& failure);

    Options options_;
    std::unique_ptr<TempDir> own_data_;
    pid_t pid_ = -1;
    int port_base_ = 0;
    std::map<std::string, std::string> origins_;
};

}  // namespace zelmoro::testing
