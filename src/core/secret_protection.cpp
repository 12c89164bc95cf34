#include "core/secret_protection.hpp"

#include "core/app_paths.hpp"
#include "core/text.hpp"

namespace zelmoro::core {

std::filesystem::path default_secret_key_path() {
    return user_config_home() / "zelmoro" / "secret.key";
}

bool is_protected_secret(std::string_view text) { return starts_with(text, PROTECTED_PREFIX); }

SecretProtector::SecretProtector(std::filesystem::path key_path) : key_path_(std::move(key_path)) {}

}  // namespace zelmoro::core
