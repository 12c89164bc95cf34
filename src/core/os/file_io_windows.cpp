/*
 * Does file reading, creation, replacement and inspection through the wide Windows calls, turning
 * failures into values, mostly with the system's error text. Files opened here are held in a small
 * owner that closes them on every way out. Creation closes its file explicitly instead, because a
 * failed close must be reported and a file has to be closed before it can be deleted. The readers
 * share one opening function and one loop, which leaves the handle to its caller.
 */
#include <windows.h>

#include <algorithm>

#include "core/os/file_io.hpp"
#include "core/os/wide_text.hpp"
#include "core/utf8_path.hpp"

namespace zelmoro::core::os {
namespace {

std::string last_error_text(const char* what, const std::filesystem::path& path) {
    return std::string(what) + " " + utf8_text(path) + ": " + system_error_text(GetLastError());
}

// Closes the handle when it goes out of scope.
struct Handle {
    // Marks a Handle that owns nothing; the destructor then leaves it alone.
    HANDLE value = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
    bool valid() const { return value != INVALID_HANDLE_VALUE; }
    // Closes now, telling whether that succeeded.
    bool close() {
        const bool closed = CloseHandle(value) != 0;
        // Cleared even when closing failed, so the destructor does not close the same handle
        // again.
        value = INVALID_HANDLE_VALUE;
        return closed;
    }
};

// Windows counts file times in steps of 100 ns, so 3 steps become 300. The count starts in 1601,
// not 1970 as on Linux: compare stamps only with stamps from the same system.
long long filetime_ns(LARGE_INTEGER time) { return time.QuadPart * 100; }

// Reads to the end, or to one byte past `limit`. Absent on a read error.
std::optional<std::string> read_to_end(HANDLE file, std::size_t limit) {
    std::string out;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        out.reserve(std::min(static_cast<std::size_t>(size.QuadPart), limit));
    }
    char chunk[1 << 16];
    while (out.size() <= limit) {
        DWORD n = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &n, nullptr)) return std::nullopt;
        // For a file, a successful read of no bytes means the end.
        if (n == 0) break;
        out.append(chunk, n);
    }
    return out;
}

// Others may read, write, rename or delete it meanwhile, as on Linux; a folder opens too, so
// that it can be told apart.
Handle open_for_reading(const std::filesystem::path& path) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder open. The Handle is built directly in the
    // caller's variable; a copy would close the same handle twice.
    return Handle{CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    Handle file = open_for_reading(path);
    if (!file.valid()) return std::nullopt;
    return read_to_end(file.value, std::string().max_size());
}

RegularFileRead read_regular_file(const std::filesystem::path& path, std::size_t limit) {
    using Failure = RegularFileRead::Failure;
    Handle file = open_for_reading(path);
    if (!file.valid()) return {Failure::cannot_open, {}, system_error_text(GetLastError())};
    BY_HANDLE_FILE_INFORMATION info{};
    // The type test turns away pipes and consoles before their file information is asked for; a
    // folder is on disk too, so its attribute tells it apart.
    if (GetFileType(file.value) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.value, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {Failure::not_regular, {}, {}};
    }
    auto bytes = read_to_end(file.value, limit);
    if (!bytes) return {Failure::cannot_read, {}, system_error_text(GetLastError())};
    return {Failure::none, std::move(*bytes), {}};
}

EntryKind entry_kind(const std::filesystem::path& path) {
    using Kind = EntryKind::Kind;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // The second code comes when a folder on the way to the file does not exist.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return {Kind::missing, {}};
        }
        return {Kind::unknown, system_error_text(error)};
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {Kind::folder, {}};
    if (attributes & FILE_ATTRIBUTE_DEVICE) return {Kind::other, {}};
    return {Kind::regular_file, {}};
}

// A new file in a folder of the user's profile is the user's alone by inheritance; beside the
// executable it takes the folder's access rules, as any file the user makes there.
Outcome create_new_file(const std::filesystem::path& path, std::string_view bytes, FileAccess,
                        Durability durability) {
    // CREATE_NEW fails if the path exists, leaving that file untouched. Share mode 0 keeps others
    // from opening the new one until it is closed.
    Handle file{CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file.valid()) return Outcome::failure(last_error_text("cannot create", path));

    auto fail = [&](const char* what) {
        // The order matters: the text is made before other calls can replace the error code, and
        // the file is closed before deletion, which its share mode would otherwise refuse.
        Outcome out = Outcome::failure(last_error_text(what, path));
        file.close();
        DeleteFileW(path.c_str());
        return out;
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        // WriteFile takes a 32-bit count, so the bytes go in pieces of at most 1 MiB: 2.5 MiB
        // takes pieces of 1, 1 and 0.5. The minimum is taken before the cast, so no large size is
        // cut short.
        const auto chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        DWORD n = 0;
        // A write that takes nothing counts as a failure, or the loop might never end.
        if (!WriteFile(file.value, bytes.data() + written, chunk, &n, nullptr) || n == 0) {
            return fail("cannot write");
        }
        written += n;
    }
    if (durability == Durability::on_disk && !FlushFileBuffers(file.value)) {
        return fail("cannot flush");
    }
    if (!file.close()) {
        Outcome out = Outcome::failure(last_error_text("cannot close", path));
        DeleteFileW(path.c_str());
        return out;
    }
    return Outcome::success();
}

Outcome replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Write-through makes the call return only once the move is on the disk. Copying is not
    // allowed, so a move to another volume fails instead of being done in steps.
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Outcome::failure(last_error_text("cannot replace", to));
    }
    return Outcome::success();
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    // Asking for attributes alone lets the file be stamped even while another program holds it
    // open without sharing.
    Handle file{CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!file.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION identity{};
    FILE_BASIC_INFO times{};
    // Two queries are needed: the first gives identity and size but no change time, which the
    // second has.
    if (!GetFileInformationByHandle(file.value, &identity) ||
        !GetFileInformationByHandleEx(file.value, FileBasicInfo, &times, sizeof times)) {
        return std::nullopt;
    }
    const auto high_low = [](DWORD high, DWORD low) {
        // Widened before the shift, as a 32-bit value cannot be shifted by 32. High 1 and low 5
        // give 4294967301.
        return (static_cast<unsigned long long>(high) << 32) | low;
    };
    return FileStamp{identity.dwVolumeSerialNumber,
                     high_low(identity.nFileIndexHigh, identity.nFileIndexLow),
                     high_low(identity.nFileSizeHigh, identity.nFileSizeLow),
                     filetime_ns(times.LastWriteTime), filetime_ns(times.ChangeTime)};
}

}  // namespace zelmoro::core::os
