#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/outcome.hpp"

// Files as bytes, never translated (Windows' text mode would turn "\n" into "\r\n").
namespace zelmoro::core::os {

// Whole file; absent when it cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

enum class FileAccess {
    everyone_reads,
    // Only this user may open it (a key file).
    owner_only,
};

// Creates `path`, which must not exist yet, writes `bytes` and flushes them to the disk.
// On failure the file is gone again and the text says what failed ("cannot write <path>: ...").
Outcome create_durable_file(const std::filesystem::path& path, std::string_view bytes,
                            FileAccess access);

// Renames `from` over `to`, replacing it in one step; the rename itself reaches the disk.
Outcome replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// What tells one version of a file from the next: its identity on its volume, its size and
// its times.
struct FileStamp {
    unsigned long long device = 0, inode = 0, size = 0;
    long long modified_ns = 0, changed_ns = 0;
};
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace zelmoro::core::os
