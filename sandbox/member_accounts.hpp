#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelmoro::sandbox {

// The account every fresh member site holds.
inline constexpr const char* DEMO_USERNAME = "demo";
inline constexpr const char* DEMO_PASSWORD = "demo1234";

struct MemberAccount {
    long long id = 0;
    std::string username;
    std::string nickname;
    std::string mobile;
};

// Member accounts kept in one JSON file: passwords as libsodium password hashes, sign-in
// tokens as hashes too, so neither a password nor a live token is ever stored.
class MemberAccounts {
public:
    // Loads the file (a missing or unreadable one starts empty) and seeds the demo account.
    explicit MemberAccounts(std::filesystem::path file);

    // Absent with `error` set when the name is taken or the file cannot be written.
    std::optional<MemberAccount> add(const std::string& username, const std::string& password,
                                     const std::string& mobile, const std::string& nickname,
                                     std::string& error);
    // The account when the password matches.
    std::optional<MemberAccount> verify(const std::string& username,
                                        const std::string& password) const;

    // A new random token for the account; empty when it cannot be stored.
    std::string issue_token(const MemberAccount& account);
    std::optional<MemberAccount> account_of_token(const std::string& token) const;
    void revoke_token(const std::string& token);

private:
    struct Stored {
        MemberAccount account;
        std::string password_hash;
    };
    struct Token {
        std::string hash;
        long long account_id = 0;
    };

    bool save_locked(std::string& error) const;
    const Stored* find_locked(const std::string& username) const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::vector<Stored> accounts_;
    std::vector<Token> tokens_;
    long long next_id_ = 1;
};

}  // namespace zelmoro::sandbox
