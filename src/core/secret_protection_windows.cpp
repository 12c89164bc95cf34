// The Windows half: the per-user data-protection API. The system keeps the key with the
// user's account, so a blob opens only for the user (on the machine) that made it; the key
// file of the Linux half is not needed.
#include <windows.h>
// After windows.h, which they need.
#include <dpapi.h>
#include <wincrypt.h>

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

std::string to_base64(const DATA_BLOB& blob) {
    constexpr DWORD FLAGS = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    if (!CryptBinaryToStringA(blob.pbData, blob.cbData, FLAGS, nullptr, &size)) return {};
    std::string text(size, '\0');
    if (!CryptBinaryToStringA(blob.pbData, blob.cbData, FLAGS, text.data(), &size)) return {};
    text.resize(size);
    return text;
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

std::optional<std::string> SecretProtector::protect(std::string_view plain) const {
    DATA_BLOB in = blob_of(plain);
    LocalBlob out;
    if (!CryptProtectData(&in, L"zelmoro", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob)) {
        return std::nullopt;
    }
    const std::string text = to_base64(out.blob);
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
