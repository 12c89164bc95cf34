/*
 * Keeps signed-in members in memory, in one map keyed by olid and guarded by one mutex. Opening a
 * session mints three random identifiers and stores them with the current time. A lookup by
 * ticket, or by olid and ss together, first drops the entries idle too long, then renews the one
 * it finds and returns a copy of it. No timer runs, so expiry happens only inside these calls.
 */
#include "platform_sessions.hpp"

#include <random>

namespace zelmoro::sandbox {

std::string new_secret_hex(std::size_t bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::random_device entropy;
    std::string text;
    for (std::size_t i = 0; i < bytes; ++i) {
        // Only the low 8 bits of a draw are used: 0xA7 becomes "a7", so the text is twice `bytes`
        // long.
        const auto byte = entropy() & 0xFFU;
        text += DIGITS[byte >> 4U];
        text += DIGITS[byte & 0xFU];
    }
    return text;
}

PlatformSessions::PlatformSessions(std::chrono::seconds idle) : idle_(idle) {}

PlatformSession PlatformSessions::open(const std::string& account) {
    PlatformSession session{account, new_secret_hex(), new_secret_hex(), new_secret_hex()};
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    expire(now);
    by_olid_[session.olid] = Entry{session, now};
    return session;
}

std::optional<PlatformSession> PlatformSessions::by_ticket(const std::string& ticket) {
    if (ticket.empty()) {
        return std::nullopt;
    }
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    expire(now);
    // The map is keyed by olid, so finding a ticket means walking the entries.
    for (auto& [olid, entry] : by_olid_) {
        if (entry.session.ticket == ticket) {
            entry.last_used = now;
            return entry.session;
        }
    }
    return std::nullopt;
}

std::optional<PlatformSession> PlatformSessions::by_ids(const std::string& olid,
                                                        const std::string& ss) {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    expire(now);
    const auto it = by_olid_.find(olid);
    // A wrong ss returns before last_used is touched, so it does not prolong the session.
    if (it == by_olid_.end() || ss.empty() || it->second.session.ss != ss) {
        return std::nullopt;
    }
    it->second.last_used = now;
    return it->second.session;
}

void PlatformSessions::end(const std::string& olid) {
    const std::lock_guard lock(mutex_);
    by_olid_.erase(olid);
}

void PlatformSessions::expire(SteadyPoint now) {
    std::erase_if(by_olid_, [&](const auto& item) { return now - item.second.last_used > idle_; });
}

}  // namespace zelmoro::sandbox
