#include "core/secret_protection.hpp"

// The Linux half: libsodium's secretbox with a per-user key file. Windows has its own
// data-protection API (secret_protection_windows.cpp).
#include <sodium.h>

#include <vector>

#include "core/files.hpp"
#include "core/os/file_io.hpp"

namespace zelmoro::core {
namespace {

namespace fs = std::filesystem;
using Key = std::vector<unsigned char>;

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<Key> read_key(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes || bytes->size() != crypto_secretbox_KEYBYTES) return std::nullopt;
    return Key(bytes->begin(), bytes->end());
}

// Creates the key file with mode 0600 unless another process won the race to do so.
std::optional<Key> load_or_create_key(const fs::path& path) {
    if (auto key = read_key(path)) return key;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    Key key(crypto_secretbox_KEYBYTES);
    crypto_secretbox_keygen(key.data());
    const std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
    if (!os::create_new_file(path, bytes, os::FileAccess::owner_only)) {
        // Another process may have made it first; a half-written one is gone again.
        return read_key(path);
    }
    return key;
}

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
    if (text.empty()) return std::vector<unsigned char>{};
    std::vector<unsigned char> out(text.size());
    std::size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

}  // namespace

std::string encode_base64(std::span<const unsigned char> bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                                key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size());
    std::string mac(crypto_auth_hmacsha256_BYTES, '\0');
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(mac.data()));
    return mac;
}

std::optional<std::string> SecretProtector::protect(std::string_view plain) const {
    if (!sodium_ready()) return std::nullopt;
    const auto key = load_or_create_key(key_path_);
    if (!key) return std::nullopt;
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                   plain.size());
    unsigned char* nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key->data());
    return std::string(PROTECTED_PREFIX) + encode_base64(std::span<const unsigned char>(box));
}

std::string SecretProtector::unprotect(std::string_view stored) const {
    if (!is_protected_secret(stored)) return std::string(stored);
    if (!sodium_ready()) return {};
    const auto box = from_base64(stored.substr(PROTECTED_PREFIX.size()));
    if (!box || box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return {};
    const auto key = read_key(key_path_);
    if (!key) return {};
    std::string plain(box->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   box->data() + crypto_secretbox_NONCEBYTES,
                                   box->size() - crypto_secretbox_NONCEBYTES, box->data(),
                                   key->data()) != 0) {
        return {};
    }
    return plain;
}

}  // namespace zelmoro::core
