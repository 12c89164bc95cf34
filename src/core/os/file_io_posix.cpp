/*
 * Reads, creates, replaces and examines files through POSIX calls, handing failures back as
 * values, mostly with errno's text. Both readers open a descriptor and pass it to one shared loop,
 * which also closes it. A new file is written whole, flushed if asked and closed before success is
 * reported; a failure after the open removes it again.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/os/file_io.hpp"
#include "core/utf8_path.hpp"

namespace zelmoro::core::os {
namespace {

std::string errno_text(const char* what, const std::filesystem::path& path) {
    return std::string(what) + " " + utf8_text(path) + ": " + std::strerror(errno);
}

// Reads `fd` to its end, or to one byte past `limit`; closes it. Absent on a read error.
std::optional<std::string> read_to_end(int fd, std::size_t limit) {
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        // The size only helps the reservation: the file may change meanwhile, so the loop goes by
        // what read returns.
        out.reserve(std::min(static_cast<std::size_t>(st.st_size), limit));
    }
    char chunk[1 << 16];
    // Reading goes on at exactly `limit` bytes, so a caller can tell a file of that size from a
    // longer one.
    while (out.size() <= limit) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            // A signal came before any byte was read: nothing is lost, so try again.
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

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // With the largest possible string size as the limit, only the end of the file or an error
    // stops the read.
    return read_to_end(fd, std::string().max_size());
}

RegularFileRead read_regular_file(const std::filesystem::path& path, std::size_t limit) {
    using Failure = RegularFileRead::Failure;
    // Non-blocking, so that opening a FIFO with no writer does not wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {Failure::cannot_open, {}, std::strerror(errno)};
    struct stat st {};
    // Checked on the open descriptor, not the path, so what is checked is what gets read even if
    // the path is renamed meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {Failure::not_regular, {}, {}};
    }
    // read_to_end closes the descriptor whether it succeeds or not, so it must not be closed again
    // here.
    auto bytes = read_to_end(fd, limit);
    if (!bytes) return {Failure::cannot_read, {}, std::strerror(errno)};
    return {Failure::none, std::move(*bytes), {}};
}

EntryKind entry_kind(const std::filesystem::path& path) {
    using Kind = EntryKind::Kind;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Since stat follows links, a link to nothing counts as missing too.
        if (errno == ENOENT) return {Kind::missing, {}};
        return {Kind::unknown, std::strerror(errno)};
    }
    if (S_ISREG(st.st_mode)) return {Kind::regular_file, {}};
    if (S_ISDIR(st.st_mode)) return {Kind::folder, {}};
    return {Kind::other, {}};
}

Outcome create_new_file(const std::filesystem::path& path, std::string_view bytes,
                        FileAccess access, Durability durability) {
    // Given at creation, so a key file is never open to others even for a moment; the umask can
    // only narrow it.
    const mode_t mode = access == FileAccess::owner_only ? 0600 : 0644;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    // Nothing is unlinked here: the path may hold a file that was there before.
    if (fd < 0) return Outcome::failure(errno_text("cannot create", path));

    auto fail = [&](const char* what) {
        // The text is made first, because close and unlink may overwrite errno.
        Outcome out = Outcome::failure(errno_text(what, path));
        ::close(fd);
        ::unlink(path.c_str());
        return out;
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        // A write may take only part of the bytes; the next pass goes on from there.
        written += static_cast<std::size_t>(n);
    }
    if (durability == Durability::on_disk && ::fsync(fd) != 0) return fail("cannot flush");
    if (::close(fd) != 0) {
        Outcome out = Outcome::failure(errno_text("cannot close", path));
        ::unlink(path.c_str());
        return out;
    }
    return Outcome::success();
}

Outcome replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return Outcome::failure(errno_text("cannot replace", to));
    }
    return Outcome::success();
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    constexpr long long NS = 1000000000LL;
    // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
    return FileStamp{
        static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
        static_cast<unsigned long long>(st.st_size), st.st_mtim.tv_sec * NS + st.st_mtim.tv_nsec,
        st.st_ctim.tv_sec * NS + st.st_ctim.tv_nsec};
}

}  // namespace zelmoro::core::os
