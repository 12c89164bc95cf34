/*
 * Reads and changes the process environment through the wide Windows calls, converting between
 * UTF-8 and UTF-16 on the way. Reads ask the system's copy alone.
 */
#include <windows.h>

#include <vector>

#include "core/os/environment.hpp"
#include "core/os/wide_text.hpp"

namespace zelmoro::core::os {

std::optional<std::string> get_env(const std::string& name) {
    const std::wstring wide_name = widen(name);
    std::vector<wchar_t> buffer(256);
    for (;;) {
        // An empty value also gives length 0, so the error code is cleared first: a leftover one
        // could pass for "not found".
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                                     static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < buffer.size()) return narrow({buffer.data(), length});
        // When the buffer is too small the call returns the size needed, terminator included: a
        // 300-character value returns 301, and the next pass fits it.
        buffer.resize(length);
    }
}

// The C runtime keeps a copy of the environment of its own (getenv reads it), so both change.
void set_env(const std::string& name, const std::string& value, bool replace) {
    if (!replace && get_env(name)) return;
    const std::wstring wide_name = widen(name), wide_value = widen(value);
    SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
    _wputenv_s(wide_name.c_str(), wide_value.c_str());
}

void unset_env(const std::string& name) {
    const std::wstring wide_name = widen(name);
    SetEnvironmentVariableW(wide_name.c_str(), nullptr);
    _wputenv_s(wide_name.c_str(), L"");
}

}  // namespace zelmoro::core::os
