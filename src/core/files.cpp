#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/random.hpp"

namespace zelmoro::core {
namespace {

namespace fs = std::filesystem;

std::string errno_text(const char* what, const fs::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

constexpr std::string_view TEMP_SUFFIX = ".tmp";
constexpr std::size_t TEMP_ID_DIGITS = 12;
// A write of ours lasts well under this; an older temporary was left by a write that died.
constexpr auto STALE_TEMP_AGE = std::chrono::minutes(1);

fs::path temp_path_for(const fs::path& folder, const fs::path& target) {
    return folder /
           ("." + target.filename().string() + "." + new_record_id() + std::string(TEMP_SUFFIX));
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
    const std::string name = target.filename().string();
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_temp_name_of(it->path().filename().string(), name)) continue;
        std::error_code time_ec;
        const auto modified = fs::last_write_time(it->path(), time_ec);
        if (time_ec || now - modified < STALE_TEMP_AGE) continue;
        std::error_code remove_ec;
        fs::remove(it->path(), remove_ec);
    }
}

// Reads `fd` to its end, or to one byte past `limit`; closes it. Absent on a read error.
std::optional<std::string> read_to_end(int fd, std::size_t limit) {
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        out.reserve(std::min(static_cast<std::size_t>(st.st_size), limit));
    }
    char chunk[1 << 16];
    while (out.size() <= limit) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return read_to_end(fd, std::string().max_size());
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    using R = Result<std::string>;
    // Non-blocking, so that opening a FIFO with no writer does not wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return R::failure(errno_text("无法打开", path));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return R::failure(path.string() + " 不是普通文件");
    }
    auto text = read_to_end(fd, max_bytes);
    if (!text) return R::failure(errno_text("无法读取", path));
    if (text->size() > max_bytes) {
        return R::failure(path.string() + " 过大（上限 " + std::to_string(max_bytes) + " 字节）");
    }
    return R::success(std::move(*text));
}

Outcome check_replaceable(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) return Outcome::success();
        return Outcome::failure(path.string() + " 不是普通文件，不会被替换");
    }
    if (errno != ENOENT) return Outcome::failure(errno_text("无法查看", path));
    const auto folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return Outcome::failure("文件夹 " + folder.string() + " 不存在");
    }
    return Outcome::success();
}

Outcome write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    if (auto replaceable = check_replaceable(path); !replaceable) return replaceable;
    const auto folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    remove_stale_temporaries(folder, path);
    const auto temp = temp_path_for(folder, path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Outcome::failure(errno_text("cannot create", temp));

    auto fail = [&](const char* what) {
        Outcome out = Outcome::failure(errno_text(what, temp));
        ::close(fd);
        ::unlink(temp.c_str());
        return out;
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("cannot flush");
    if (::close(fd) != 0) {
        Outcome out = Outcome::failure(errno_text("cannot close", temp));
        ::unlink(temp.c_str());
        return out;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        Outcome out = Outcome::failure(errno_text("cannot replace", path));
        ::unlink(temp.c_str());
        return out;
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
        return Outcome::failure(errno_text("cannot read", path) + "; not written over");
    }
    if (bytes->empty() || readable(*bytes)) return Outcome::success();

    std::string stamp = format_local_time(now);  // YYYY-MM-DD HH:MM:SS
    std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
    std::replace(stamp.begin(), stamp.end(), ' ', '-');
    const std::string base = path.filename().string() + ".unreadable-" + stamp;
    for (int n = 1; n < 100; ++n) {
        const auto kept = path.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        std::error_code ec;
        if (std::filesystem::exists(kept, ec) || ec) continue;
        auto written = write_file_atomically(kept, *bytes);
        if (!written)
            return Outcome::failure(written.error() + "; " + path.string() + " not written over");
        return Outcome::success();
    }
    return Outcome::failure("no free name to keep " + path.string() + "; not written over");
}

}  // namespace zelmoro::core
