/*
 * Asks the shell for the user's folders and the loader for the program's path. The config, data
 * and home folders all go through known_folder, which answers with an empty path on failure; only
 * home_folder then falls back to the current folder. Writability is found by trial, with a random
 * record id in the probe's name.
 */
#include <system_error>
#include <vector>

#include "core/os/folders.hpp"
#include "core/os/known_folder_windows.hpp"
#include "core/random.hpp"

namespace zelmoro::core::os {

namespace fs = std::filesystem;

fs::path known_folder(REFKNOWNFOLDERID id, DWORD flags) {
    wchar_t* path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, flags, nullptr, &path))) folder = path;
    // The shell allocates the string and the caller frees it, after a failure as well; null is
    // accepted.
    CoTaskMemFree(path);
    return folder;
}

fs::path executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A length equal to the buffer's size means the path was cut short, so the buffer doubles
        // (260, then 520) and the call is repeated.
        if (length < buffer.size()) {
            std::error_code ec;
            const fs::path exe(std::wstring(buffer.data(), length));
            auto resolved = fs::canonical(exe, ec);
            return ec ? exe : resolved;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The access rules decide, and they are many (inherited entries, groups, virtualised Program
// Files): so ask the file system by making a file that vanishes when closed.
bool folder_writable(const fs::path& folder) {
    const fs::path probe =
        folder / (L".zelmoro-write-probe-" + fs::path(new_record_id()).wstring());
    const HANDLE file = CreateFileW(
        probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // CREATE_NEW refuses an existing name, so the probe cannot overwrite a file.
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

fs::path user_config_home() { return known_folder(FOLDERID_RoamingAppData, KF_FLAG_CREATE); }

fs::path user_data_home() { return known_folder(FOLDERID_LocalAppData, KF_FLAG_CREATE); }

fs::path home_folder() {
    auto profile = known_folder(FOLDERID_Profile, KF_FLAG_CREATE);
    if (!profile.empty()) return profile;
    std::error_code ec;
    return fs::current_path(ec);
}

}  // namespace zelmoro::core::os
