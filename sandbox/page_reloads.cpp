/*
 * Counts reload requests per account and lets a caller block until the count differs from the one
 * it saw, a time limit passes or shutdown begins.
 */
#include "page_reloads.hpp"

namespace zelmoro::sandbox {

std::uint64_t PageReloads::generation(const std::string& account) {
    const std::lock_guard lock(mutex_);
    return generations_[account];
}

void PageReloads::reload(const std::string& account) {
    {
        const std::lock_guard lock(mutex_);
        ++generations_[account];
    }
    cv_.notify_all();
}

std::uint64_t PageReloads::wait(const std::string& account, std::uint64_t seen,
                                std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // A reload asked before this call already differs from `seen`, so it returns at once.
    cv_.wait_for(lock, limit, [&] { return shutting_down_ || generations_[account] != seen; });
    return generations_[account];
}

void PageReloads::shut_down() {
    {
        const std::lock_guard lock(mutex_);
        shutting_down_ = true;
    }
    cv_.notify_all();
}

}  // namespace zelmoro::sandbox
