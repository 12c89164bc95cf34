#pragma once

#include <memory>
#include <string>

namespace zelmoro::testing {

// Sets the system's proxy for http addresses to `proxy`, with `bypass` the hosts that go
// direct (comma or semicolon separated, empty for none), and puts back what was there:
// http_proxy and no_proxy on Linux; on Windows the user's Internet Options in the registry,
// which WinHTTP reads.
class ScopedSystemProxy {
public:
    ScopedSystemProxy(const std::string& proxy, const std::string& bypass);
    ~ScopedSystemProxy();
    ScopedSystemProxy(const ScopedSystemProxy&) = delete;
    ScopedSystemProxy& operator=(const ScopedSystemProxy&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

}  // namespace zelmoro::testing
