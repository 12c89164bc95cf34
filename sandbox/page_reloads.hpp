#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace zelmoro::sandbox {

// Reloads asked of an account's open player pages, as a platform makes its own pages reload
// themselves. Each page waits for a reload after the one it was served with.
class PageReloads {
public:
    std::uint64_t generation(const std::string& account);
    void reload(const std::string& account);
    // Waits up to `limit` for a reload after `seen`; answers the generation then.
    std::uint64_t wait(const std::string& account, std::uint64_t seen,
                       std::chrono::milliseconds limit);
    // Wakes every waiter and keeps later ones from waiting.
    void shut_down();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, std::uint64_t> generations_;
    bool shutting_down_ = false;
};

}  // namespace zelmoro::sandbox
