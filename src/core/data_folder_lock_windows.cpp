// The lock as a byte-range lock far past the holder's name, so that a refused program can
// still read the name; Windows drops it when the handle's process ends.
#include <windows.h>

#include "core/data_folder_lock_native.hpp"

namespace zelmoro::core {

namespace {

constexpr DWORD LOCKED_OFFSET_HIGH = 0x7fffffff;

std::string last_error_text() { return "错误 " + std::to_string(::GetLastError()); }

}  // namespace

struct DataFolderLock::Native {
    HANDLE file = INVALID_HANDLE_VALUE;
};

void DataFolderLock::NativeCloser::operator()(Native* file) const {
    ::CloseHandle(file->file);
    delete file;
}

DataFolderLock::NativeFile open_lock_file(const std::filesystem::path& path, std::string& error) {
    const HANDLE file = ::CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        return DataFolderLock::NativeFile(new DataFolderLock::Native{file});
    error = last_error_text();
    return nullptr;
}

NativeLockResult try_lock(DataFolderLock::Native& file, std::string& error) {
    OVERLAPPED where{};
    where.OffsetHigh = LOCKED_OFFSET_HIGH;
    if (::LockFileEx(file.file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &where)) {
        return NativeLockResult::TAKEN;
    }
    if (::GetLastError() == ERROR_LOCK_VIOLATION) return NativeLockResult::HELD_ELSEWHERE;
    error = last_error_text();
    return NativeLockResult::FAILED;
}

void replace_content(DataFolderLock::Native& file, std::string_view text) {
    if (::SetFilePointer(file.file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !::SetEndOfFile(file.file)) {
        return;
    }
    DWORD written = 0;
    ::WriteFile(file.file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

unsigned long current_process_id() { return static_cast<unsigned long>(::GetCurrentProcessId()); }

}  // namespace zelmoro::core
