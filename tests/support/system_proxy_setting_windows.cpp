/*
 * Replaces the current user's proxy settings in the registry and puts the old ones back on
 * destruction. The constructor first reads four values into `Saved`, then writes the same proxy
 * and bypass list twice: as separate named values and packed into the binary connection record.
 * The destructor goes through the saved list, writing back what existed and deleting what did not,
 * so any further value the constructor writes must be added to that list too.
 */
#include <windows.h>

#include <optional>
#include <vector>

#include "core/os/wide_text.hpp"
#include "support/system_proxy_setting.hpp"

namespace zelmoro::testing {
namespace {

constexpr const wchar_t* SETTINGS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const wchar_t* CONNECTIONS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
// The binary record of the default connection: a version, a change counter, the kind of
// connection (1 direct, 2 through a proxy), then the proxy and the bypass list, each as a
// length and its bytes, then an empty configuration script address.
constexpr const wchar_t* DEFAULT_CONNECTION = L"DefaultConnectionSettings";
constexpr DWORD RECORD_VERSION = 0x46;

// Asks twice: the first call, without a buffer, yields the size in bytes, and the second fills the
// buffer and corrects the size. A missing value gives nullopt, which the destructor takes as an
// order to delete.
std::optional<std::vector<BYTE>> read_value(const wchar_t* key, const wchar_t* name) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, nullptr, nullptr, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<BYTE> data(size);
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, &type, data.data(), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    data.resize(size);
    return data;
}

struct SavedValue {
    const wchar_t* key;
    const wchar_t* name;
    DWORD type;
    std::optional<std::vector<BYTE>> data;
};

void write_value(const wchar_t* key, const wchar_t* name, DWORD type, const void* data,
                 DWORD size) {
    RegSetKeyValueW(HKEY_CURRENT_USER, key, name, type, data, size);
}

// The registry counts bytes and expects the closing null to be included: "abc" takes (3 + 1) * 2 =
// 8 bytes.
void write_text(const wchar_t* key, const wchar_t* name, const std::wstring& text) {
    write_value(key, name, REG_SZ, text.c_str(),
                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Appends the bytes in memory order, lowest first on Windows: 3 becomes 03 00 00 00.
void append_dword(std::vector<BYTE>& record, DWORD value) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&value);
    record.insert(record.end(), bytes, bytes + sizeof value);
}

// The length counts bytes and no null follows: "a;b" adds a 3 and three bytes, and an empty text
// adds just four zero bytes.
void append_text(std::vector<BYTE>& record, const std::string& text) {
    append_dword(record, static_cast<DWORD>(text.size()));
    record.insert(record.end(), text.begin(), text.end());
}

// "http://127.0.0.1:1234" -> "127.0.0.1:1234"; "a,b" -> "a;b".
std::string proxy_server(std::string proxy) {
    if (const auto scheme = proxy.find("://"); scheme != std::string::npos) {
        proxy.erase(0, scheme + 3);
    }
    while (!proxy.empty() && proxy.back() == '/') proxy.pop_back();
    return proxy;
}

}  // namespace

struct ScopedSystemProxy::Saved {
    std::vector<SavedValue> values;
};

ScopedSystemProxy::ScopedSystemProxy(const std::string& proxy, const std::string& bypass)
    : saved_(std::make_unique<Saved>()) {
    // Has to come before the first write below, or the destructor would restore the test's own
    // proxy.
    saved_->values = {
        {SETTINGS, L"ProxyEnable", REG_DWORD, read_value(SETTINGS, L"ProxyEnable")},
        {SETTINGS, L"ProxyServer", REG_SZ, read_value(SETTINGS, L"ProxyServer")},
        {SETTINGS, L"ProxyOverride", REG_SZ, read_value(SETTINGS, L"ProxyOverride")},
        {CONNECTIONS, DEFAULT_CONNECTION, REG_BINARY, read_value(CONNECTIONS, DEFAULT_CONNECTION)}};
    const std::string server = proxy_server(proxy);
    std::string bypass_list = bypass;
    for (auto& c : bypass_list) {
        if (c == ',') c = ';';
    }
    const DWORD enabled = 1;
    write_value(SETTINGS, L"ProxyEnable", REG_DWORD, &enabled, sizeof enabled);
    write_text(SETTINGS, L"ProxyServer", core::os::widen(server));
    write_text(SETTINGS, L"ProxyOverride", core::os::widen(bypass_list));
    std::vector<BYTE> record;
    append_dword(record, RECORD_VERSION);
    append_dword(record, 0);
    // Sets both kinds at once, giving 3.
    append_dword(record, 2 | 1);
    append_text(record, server);
    append_text(record, bypass_list);
    append_text(record, "");
    write_value(CONNECTIONS, DEFAULT_CONNECTION, REG_BINARY, record.data(),
                static_cast<DWORD>(record.size()));
}

ScopedSystemProxy::~ScopedSystemProxy() {
    for (const auto& value : saved_->values) {
        // An existing but empty value is written back as empty; only one that could not be read is
        // deleted.
        if (value.data) {
            write_value(value.key, value.name, value.type, value.data->data(),
                        static_cast<DWORD>(value.data->size()));
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, value.key, value.name);
        }
    }
}

}  // namespace zelmoro::testing
