#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/os/file_io.hpp"
#include "core/outcome.hpp"

namespace zelmoro::core {

// Whole file as bytes; absent when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Whole file when `path` is a regular file of at most `max_bytes`; otherwise a text for the
// user saying why not. A FIFO or a device is refused without being read.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// Whether an atomic write may replace `path`: a regular file (or a link to one), or nothing yet
// in a folder that exists. The rename would put a file in place of a device node or a FIFO.
Outcome check_replaceable(const std::filesystem::path& path);

using os::Durability;

// Writes a temporary file in the same folder, flushes it to disk (unless `durability` is
// cached) and renames it over `path`, so a failure at any point leaves the previous file whole.
// Temporaries that earlier writes of the same file left behind more than a minute ago are
// removed first. Refused, untouched, when `path` is there but not replaceable
// (check_replaceable).
Outcome write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                              Durability durability = Durability::on_disk);

// Called before `path` is written over. When it holds bytes that `readable` rejects, they are
// copied beside it as "<name>.unreadable-YYYYMMDD-HHMMSS" (local time `now`), so a file the
// program could not read is never lost to its next write. A missing or empty file needs no
// copy; a file that cannot be read or copied is a failure, and the caller must not write.
Outcome keep_unreadable_copy(const std::filesystem::path& path,
                             const std::function<bool(std::string_view)>& readable, TimePoint now);

}  // namespace zelmoro::core
