#pragma once

#include <map>
#include <string>

namespace zelmoro::testing {

// The sandbox world that scripts/test-windows runs on the Linux side for the Windows test
// programs (a Windows program cannot start a Linux one), by the origins the script hands over
// in ZELMORO_TEST_SANDBOX: "<service>=<origin>" words, e.g. "chat-completion=http://...".
// It runs with SandboxProcess's default options.
class LinuxSideSandbox {
public:
    // Throws std::runtime_error when the script handed over no sandbox.
    LinuxSideSandbox();

    // Origin of a service by the name it announced, as SandboxProcess::origin gives it.
    std::string origin(const std::string& service) const;

private:
    std::map<std::string, std::string> origins_;
};

}  // namespace zelmoro::testing
