#include "core/files.hpp"

#include <algorithm>
#include <chrono>

#include "core/os/file_io.hpp"
#include "core/random.hpp"
#include "core/utf8_path.hpp"

namespace zelmoro::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view TEMP_SUFFIX = ".tmp";
// Must equal the length of what new_record_id returns, otherwise leftovers are no longer
// recognised and pile up.
constexpr std::size_t TEMP_ID_DIGITS = 12;
// A write of ours lasts well under this; an older temporary was left by a write that died.
constexpr auto STALE_TEMP_AGE = std::chrono::minutes(1);

fs::path temp_path_for(const fs::path& folder, const fs::path& target) {
    return folder / utf8_path("." + utf8_text(target.filename()) + "." + new_record_id() +
                              std::string(TEMP_SUFFIX));
}

// Whether `name` is the temporary of an atomic write of `target` (".<target>.<12 hex>.tmp").
bool is_temp_name_of(std::string_view name, const std::string& target) {
    const std::string prefix = "." + target + ".";
    // The exact length keeps prefix and suffix from overlapping: for "a.json" it is 8 + 12 + 4 =
    // 24 characters.
    if (name.size() != prefix.size() + TEMP_ID_DIGITS + TEMP_SUFFIX.size() ||
        !name.starts_with(prefix) || !name.ends_with(TEMP_SUFFIX)) {
        return false;
    }
    const auto id = name.substr(prefix.size(), TEMP_ID_DIGITS);
    return id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Temporaries of earlier writes of `target` that died before their rename (a kill, a power
// cut); fresh ones may belong to a write still under way in another process and stay.
void remove_stale_temporaries(const fs::path& folder, const fs::path& target) {
    const std::string name = utf8_text(target.filename());
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_temp_name_of(utf8_text(it->path().filename()), name)) continue;
        std::error_code time_ec;
        const auto modified = fs::last_write_time(it->path(), time_ec);
        if (time_ec || now - modified < STALE_TEMP_AGE) continue;
        std::error_code remove_ec;
        fs::remove(it->path(), remove_ec);
    }
}

std::string failure_text(const char* what, const fs::path& path, const std::string& reason) {
    return std::string(what) + " " + utf8_text(path) + ": " + reason;
}

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path) {
    return os::read_whole_file(path);
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    using R = Result<std::string>;
    using Failure = os::RegularFileRead::Failure;
    auto read = os::read_regular_file(path, max_bytes);
    switch (read.failure) {
        case Failure::cannot_open:
            return R::failure(failure_text("无法打开", path, read.reason));
        case Failure::not_regular:
            return R::failure(utf8_text(path) + " 不是普通文件");
        case Failure::cannot_read:
            return R::failure(failure_text("无法读取", path, read.reason));
        case Failure::none:
            break;
    }
    if (read.bytes.size() > max_bytes) {
        return R::failure(utf8_text(path) + " 过大（上限 " + std::to_string(max_bytes) + " 字节）");
    }
    return R::success(std::move(read.bytes));
}

Outcome check_replaceable(const std::filesystem::path& path) {
    using Kind = os::EntryKind::Kind;
    const auto entry = os::entry_kind(path);
    if (entry.kind == Kind::regular_file) return Outcome::success();
    if (entry.kind == Kind::unknown)
        return Outcome::failure(failure_text("无法查看", path, entry.reason));
    if (entry.kind != Kind::missing) {
        return Outcome::failure(utf8_text(path) + " 不是普通文件，不会被替换");
    }
    const auto folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (os::entry_kind(folder).kind != Kind::folder) {
        return Outcome::failure("文件夹 " + utf8_text(folder) + " 不存在");
    }
    return Outcome::success();
}

Outcome write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                              Durability durability) {
    if (auto replaceable = check_replaceable(path); !replaceable) return replaceable;
    const auto folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    remove_stale_temporaries(folder, path);
    const auto temp = temp_path_for(folder, path);
    if (auto written = os::create_new_file(temp, bytes, os::FileAccess::everyone_reads, durability);
        !written) {
        return written;
    }
    if (auto replaced = os::replace_file(temp, path); !replaced) {
        std::error_code ec;
        fs::remove(temp, ec);
        return replaced;
    }
    return Outcome::success();
}

Outcome keep_unreadable_copy(const std::filesystem::path& path,
                             const std::function<bool(std::string_view)>& readable, TimePoint now) {
    // Reading a FIFO would wait for a writer; the write that follows is refused anyway.
    if (std::error_code ec; std::filesystem::exists(path, ec)) {
        if (auto replaceable = check_replaceable(path); !replaceable) return replaceable;
    }
    const auto bytes = read_file(path);
    if (!bytes) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec) && !ec) return Outcome::success();
        return Outcome::failure("cannot read " + utf8_text(path) + "; not written over");
    }
    if (bytes->empty() || readable(*bytes)) return Outcome::success();

    std::string stamp = format_local_time(now);  // YYYY-MM-DD HH:MM:SS
    std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
    std::replace(stamp.begin(), stamp.end(), ' ', '-');
    const std::string base = utf8_text(path.filename()) + ".unreadable-" + stamp;
    for (int n = 1; n < 100; ++n) {
        const auto kept =
            path.parent_path() / utf8_path(n == 1 ? base : base + "-" + std::to_string(n));
        std::error_code ec;
        if (std::filesystem::exists(kept, ec) || ec) continue;
        auto written = write_file_atomically(kept, *bytes);
        if (!written)
            return Outcome::failure(written.error() + "; " + utf8_text(path) + " not written over");
        return Outcome::success();
    }
    return Outcome::failure("no free name to keep " + utf8_text(path) + "; not written over");
}

}  // namespace zelmoro::core
