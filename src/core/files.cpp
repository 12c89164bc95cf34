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

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path) {
    return os::read_whole_file(path);
}

Outcome write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    const auto folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    remove_stale_temporaries(folder, path);
    const auto temp = temp_path_for(folder, path);
    if (auto written = os::create_durable_file(temp, bytes, os::FileAccess::everyone_reads);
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
