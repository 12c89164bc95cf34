/*
 * Turns the service list handed over in an environment variable into a map of service names to
 * origins. The constructor parses it once, and later lookups read only that map.
 */
#include "support/linux_side_sandbox.hpp"

#include <sstream>
#include <stdexcept>

#include "core/os/environment.hpp"

namespace zelmoro::testing {

LinuxSideSandbox::LinuxSideSandbox() {
    const auto handed = core::os::get_env("ZELMORO_TEST_SANDBOX");
    if (!handed)
        throw std::runtime_error("ZELMORO_TEST_SANDBOX is not set (scripts/test-windows sets it)");
    std::istringstream words(*handed);
    for (std::string word; words >> word;) {
        const auto equals = word.find('=');
        if (equals != std::string::npos) origins_[word.substr(0, equals)] = word.substr(equals + 1);
    }
    if (origins_.empty()) throw std::runtime_error("ZELMORO_TEST_SANDBOX names no service");
}

std::string LinuxSideSandbox::origin(const std::string& service) const {
    const auto it = origins_.find(service);
    if (it == origins_.end()) {
        throw std::runtime_error("the Linux side's sandbox has no " + service + " service");
    }
    return it->second;
}

}  // namespace zelmoro::testing
