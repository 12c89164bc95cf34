#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>

// The system's known folders (FOLDERID_*); for the Windows halves of the seams only.
namespace zelmoro::core::os {

// Empty when the system has no such folder for this user.
std::filesystem::path known_folder(REFKNOWNFOLDERID id, DWORD flags = 0);

}  // namespace zelmoro::core::os
