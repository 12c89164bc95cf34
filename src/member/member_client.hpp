#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.hpp"

// The member site: sign-in, registration, token check, sign-out and the remote settings.
// No call throws; the member token and the chat key never appear in a message.
namespace zelmoro::member {

struct MemberInfo {
    long long id = 0;
    std::string username;
    std::string nickname;
    // Empty when the user chose not to be remembered.
    std::string token;
    std::string mobile;

    // From the "userinfo" object of a sign-in or registration reply.
    static MemberInfo from_userinfo(const core::Json& userinfo);

    bool operator==(const MemberInfo&) const = default;
};

struct MemberResult {
    bool success = false;
    // Shown to the user unchanged.
    std::string message;
    std::optional<MemberInfo> member;
};

struct AdSlot {
    int slot = 0;
    std::string image;
    std::string link;

    bool operator==(const AdSlot&) const = default;
};

struct RemoteAppConfig {
    std::string deepseek_api_key;
    // In the order received.
    std::vector<AdSlot> ads;
};

struct RemoteConfigResult {
    bool ok = false;
    std::string message;
    std::optional<RemoteAppConfig> config;
};

// Trimmed; "https://" put in front of an address with neither scheme; trailing "/" removed.
std::string _normalize_site_url(std::string_view site_url);

// A plain value: copy it into a worker thread instead of sharing it.
class MemberClient {
public:
    // An empty or blank proxy means the system's proxy settings.
    explicit MemberClient(std::string_view site_url, double timeout = 10.0,
                          std::optional<std::string> proxy = std::nullopt);

    const std::string& site_url() const { return site_url_; }
    double timeout() const { return timeout_; }
    const std::optional<std::string>& proxy() const { return proxy_; }

    void update_site_url(std::string_view site_url);

    MemberResult login(std::string_view account, std::string_view password) const;
    // The site's "register" operation; the nickname is sent only when not blank.
    MemberResult register_member(std::string_view username, std::string_view password,
                                 std::string_view mobile, std::string_view nickname = {}) const;
    MemberResult validate_token(std::string_view token) const;
    MemberResult logout(std::string_view token) const;

private:
    std::string site_url_;
    double timeout_;
    std::optional<std::string> proxy_;
};

// GET {site}/api/vovuv/settings with the member's token. The address gets no scheme added.
RemoteConfigResult fetch_remote_config(std::string_view site_url, std::string_view token,
                                       double timeout = 10.0,
                                       const std::optional<std::string>& proxy = std::nullopt);

// "1" followed by exactly ten more ASCII digits.
bool is_valid_mobile(std::string_view mobile);

}  // namespace zelmoro::member
