#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zelmoro::sandbox {

// Hexadecimal text of `bytes` bytes from the system's entropy source.
std::string new_secret_hex(std::size_t bytes = 16);

// A signed-in member: the session identifiers and the member ticket the cookies carry.
struct PlatformSession {
    std::string account;
    std::string olid;
    std::string ss;
    std::string ticket;
};

// Live sessions; a session unused for longer than the idle time is gone.
class PlatformSessions {
public:
    explicit PlatformSessions(std::chrono::seconds idle);

    PlatformSession open(const std::string& account);
    // The live session holding this ticket; finding it counts as use.
    std::optional<PlatformSession> by_ticket(const std::string& ticket);
    // The live session with these identifiers (`ss` must match too); counts as use.
    std::optional<PlatformSession> by_ids(const std::string& olid, const std::string& ss);
    void end(const std::string& olid);

private:
    using SteadyPoint = std::chrono::steady_clock::time_point;
    struct Entry {
        PlatformSession session;
        SteadyPoint last_used;
    };

    // Drops expired sessions; caller holds the lock.
    void expire(SteadyPoint now);

    std::chrono::seconds idle_;
    std::mutex mutex_;
    std::map<std::string, Entry> by_olid_;
};

}  // namespace zelmoro::sandbox
