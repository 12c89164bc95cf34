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

// A regular file's bytes, up to one past `limit`, read without waiting: a FIFO or a device is
// refused unread. `reason` is the system's word for a failure to open or read.
struct RegularFileRead {
    enum class Failure { none, cannot_open, not_regular, cannot_read };
    Failure failure = Failure::none;
    std::string bytes;
    std::string reason;
};
RegularFileRead read_regular_file(const std::filesystem::path& path, std::size_t limit);

// What is at `path`, links followed; `reason` says why it could not be looked at.
struct EntryKind {
    enum class Kind { missing, regular_file, folder, other, unknown };
    Kind kind = Kind::unknown;
    std::string reason;
};
EntryKind entry_kind(const std::filesystem::path& path);

enum class FileAccess {
    everyone_reads,
    // Only this user may open it (a key file).
    owner_only,
};

// How far a new file's bytes go before its creation is done: flushed to the disk, which a power
// cut keeps; or handed to the system, which a crash of the program keeps and a power cut may
// not (for files that can always be made again).
enum class Durability { on_disk, cached };

// Creates `path`, which must not exist yet, and writes `bytes` as far as `durability` says.
// On failure the file is gone again and the text says what failed ("cannot write <path>: ...").
Outcome create_new_file(const std::filesystem::path& path, std::string_view bytes,
                        FileAccess access, Durability durability = Durability::on_disk);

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
