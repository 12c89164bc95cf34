// The Windows half: the per-user data-protection API. The system keeps the key with the
// user's account, so a blob opens only for the user (on the machine) that made it; the key
// file of the Linux half is not needed.
#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <dpapi.h>
#include <wincrypt.h>

#include <span>
#include <string>

#include "core/secret_protection.hpp"

namespace zelmoro::core {
namespace {

// Frees a blob the API allocated.
struct LocalBlob {
    DATA_BLOB blob{};
    ~LocalBlob() { LocalFree(blob.pbData); }
};

DATA_BLOB blob_of(std::string_view bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

std::optional<std::string> from_base64(std::string_view text) {
    if (text.empty()) return std::string();
    DWORD size = 0;
    const auto length = static_cast<DWORD>(text.size());
    if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                              nullptr)) {
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace

std::string encode_base64(std::span<const unsigned char> bytes) {
    constexpr DWORD FLAGS = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    if (bytes.empty()) return {};
    DWORD size = 0;
    const auto length = static_cast<DWORD>(bytes.size());
    if (!CryptBinaryToStringA(bytes.data(), length, FLAGS, nullptr, &size)) return {};
    std::string text(size, '\0');
    if (!CryptBinaryToStringA(bytes.data(), length, FLAGS, text.data(), &size)) return {};
    text.resize(size);
    return text;
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::string mac(32, '\0');
    const bool done =
        BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                   BCRYPT_ALG_HANDLE_HMAC_FLAG)) &&
        BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0,
                                        reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                                        static_cast<ULONG>(key.size()), 0)) &&
        BCRYPT_SUCCESS(BCryptHashData(hash,
                                      reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
                                      static_cast<ULONG>(message.size()), 0)) &&
        BCRYPT_SUCCESS(BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(mac.data()),
                                        static_cast<ULONG>(mac.size()), 0));
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    // Empty rather than a wrong signature, which the peer would take for a forged one.
    return done ? mac : std::string();
}

std::optional<std::string> SecretProtector::protect(std::string_view plain) const {
    DATA_BLOB in = blob_of(plain);
    LocalBlob out;
    if (!CryptProtectData(&in, L"zelmoro", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob)) {
        return std::nullopt;
    }
    const std::string text =
        encode_base64(std::span<const unsigned char>(out.blob.pbData, out.blob.cbData));
    if (text.empty()) return std::nullopt;
    return std::string(PROTECTED_PREFIX) + text;
}

std::string SecretProtector::unprotect(std::string_view stored) const {
    if (!is_protected_secret(stored)) return std::string(stored);
    const auto bytes = from_base64(stored.substr(PROTECTED_PREFIX.size()));
    if (!bytes || bytes->empty()) return {};
    DATA_BLOB in = blob_of(*bytes);
    LocalBlob out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob)) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

}  // namespace zelmoro::core
