#pragma once

// What each system provides to the data-folder lock; one .cpp per system defines it.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/data_folder_lock.hpp"

namespace zelmoro::core {

enum class NativeLockResult { TAKEN, HELD_ELSEWHERE, FAILED };

// Opens the lock file, creating it; absent with `error` set when it cannot be opened.
DataFolderLock::NativeFile open_lock_file(const std::filesystem::path& path, std::string& error);
// Locks without waiting; `error` says why on FAILED.
NativeLockResult try_lock(DataFolderLock::Native& file, std::string& error);
// Replaces the file's content with `text`; a failure is left unsaid (the lock still holds).
void replace_content(DataFolderLock::Native& file, std::string_view text);
unsigned long current_process_id();

}  // namespace zelmoro::core
