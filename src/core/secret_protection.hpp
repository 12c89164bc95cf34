#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelmoro::core {

// Prefix of the protected text form, telling it apart from a plain value.
inline constexpr std::string_view PROTECTED_PREFIX = "zsec1:";

// secret.key in the user's config folder (user_config_home()/zelmoro), whatever the layout.
std::filesystem::path default_secret_key_path();

bool is_protected_secret(std::string_view text);

// Base64 in the standard alphabet, padded.
std::string encode_base64(std::span<const unsigned char> bytes);
// The raw 32-byte HMAC-SHA256 of `message` under `key` (any length).
std::string hmac_sha256(std::string_view key, std::string_view message);

// Authenticated encryption bound to the user: on Linux with a key file (created, mode 0600, on
// first use), on Windows with the system's data-protection API (no key file; `key_path` unused).
class SecretProtector {
public:
    explicit SecretProtector(std::filesystem::path key_path = default_secret_key_path());

    // Absent when the key cannot be had (the caller must not fall back to plain text).
    std::optional<std::string> protect(std::string_view plain) const;
    // A plain value is itself; a protected one that does not open reads as empty.
    std::string unprotect(std::string_view stored) const;

private:
    std::filesystem::path key_path_;
};

}  // namespace zelmoro::core
