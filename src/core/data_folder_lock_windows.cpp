// The lock as a byte-range lock far past the holder's name, so a refused program can still
// read the name; Windows drops it when the handle's process ends.
#include <windows.h>

#include <string>

#include "core/data_folder_lock.hpp"
#include "core/files.hpp"

namespace zelmoro::core {

namespace {

constexpr DWORD LOCKED_OFFSET_HIGH = 0x7fffffff;

std::string last_error_text() { return "错误 " + std::to_string(::GetLastError()); }

}  // namespace

struct DataFolderLock::Native {
    HANDLE file = INVALID_HANDLE_VALUE;
    ~Native() {
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    }
};

DataFolderLock::DataFolderLock(std::unique_ptr<Native> native) : native_(std::move(native)) {}
DataFolderLock::~DataFolderLock() = default;

Result<std::shared_ptr<DataFolderLock>> DataFolderLock::acquire(
    const std::filesystem::path& data_dir, std::string_view program) {
    const auto path = data_folder_lock_path(data_dir);
    auto native = std::make_unique<Native>();
    native->file = ::CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (native->file == INVALID_HANDLE_VALUE) {
        return Result<std::shared_ptr<DataFolderLock>>::failure(
            "无法锁定数据文件夹 " + data_dir.string() + "：" + last_error_text());
    }
    OVERLAPPED where{};
    where.OffsetHigh = LOCKED_OFFSET_HIGH;
    if (!::LockFileEx(native->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &where)) {
        if (::GetLastError() != ERROR_LOCK_VIOLATION) {
            return Result<std::shared_ptr<DataFolderLock>>::failure(
                "无法锁定数据文件夹 " + data_dir.string() + "：" + last_error_text());
        }
        return Result<std::shared_ptr<DataFolderLock>>::failure(
            _taken_message(data_dir, read_file(path).value_or("")));
    }
    // The holder's name is for a refused second program only; failing to write it keeps the lock.
    const std::string holder =
        holder_text(program, static_cast<unsigned long>(::GetCurrentProcessId()));
    DWORD written = 0;
    if (::SetFilePointer(native->file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
        ::SetEndOfFile(native->file)) {
        ::WriteFile(native->file, holder.data(), static_cast<DWORD>(holder.size()), &written,
                    nullptr);
    }
    return Result<std::shared_ptr<DataFolderLock>>::success(
        std::shared_ptr<DataFolderLock>(new DataFolderLock(std::move(native))));
}

}  // namespace zelmoro::core
