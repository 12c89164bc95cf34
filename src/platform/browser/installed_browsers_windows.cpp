#include <system_error>

#include "core/os/known_folder_windows.hpp"
#include "platform/browser/installed_browsers.hpp"

namespace zelmoro::platform::browser {
namespace {

namespace fs = std::filesystem;

// The first place that holds the file, else the first place.
BrowserCandidate first_present(const char* label, const std::vector<fs::path>& folders,
                               const fs::path& relative) {
    fs::path first;
    for (const auto& folder : folders) {
        if (folder.empty()) continue;
        const fs::path exe = folder / relative;
        if (first.empty()) first = exe;
        if (is_program_file(exe)) return {label, exe};
    }
    return {label, first};
}

}  // namespace

// Machine-wide installs in the Program Files folders (Edge in the 32-bit one, its default),
// per-user installs in the local application data folder.
std::vector<BrowserCandidate> installed_browsers() {
    const fs::path programs = core::os::known_folder(FOLDERID_ProgramFilesX64);
    const fs::path programs_x86 = core::os::known_folder(FOLDERID_ProgramFilesX86);
    const fs::path local = core::os::known_folder(FOLDERID_LocalAppData);
    return {
        first_present("Chromium", {local, programs}, L"Chromium\\Application\\chrome.exe"),
        first_present("Microsoft Edge", {programs_x86, programs, local},
                      L"Microsoft\\Edge\\Application\\msedge.exe"),
        first_present("Google Chrome", {programs, programs_x86, local},
                      L"Google\\Chrome\\Application\\chrome.exe"),
    };
}

bool is_program_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool sandbox_refused() { return false; }

}  // namespace zelmoro::platform::browser
