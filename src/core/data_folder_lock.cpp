#include "core/data_folder_lock.hpp"

#include "core/data_folder_lock_native.hpp"
#include "core/files.hpp"

namespace zelmoro::core {

namespace {

using Acquired = Result<std::shared_ptr<DataFolderLock>>;

Acquired cannot_lock(const std::filesystem::path& data_dir, const std::string& error) {
    return Acquired::failure("无法锁定数据文件夹 " + data_dir.string() + "：" + error);
}

}  // namespace

std::filesystem::path data_folder_lock_path(const std::filesystem::path& data_dir) {
    return data_dir / ".zelmoro.lock";
}

DataFolderLock::DataFolderLock(NativeFile native) : native_(std::move(native)) {}
DataFolderLock::~DataFolderLock() = default;

Acquired DataFolderLock::acquire(const std::filesystem::path& data_dir, std::string_view program) {
    const auto path = data_folder_lock_path(data_dir);
    std::string error;
    auto native = open_lock_file(path, error);
    if (!native) return cannot_lock(data_dir, error);
    switch (try_lock(*native, error)) {
        case NativeLockResult::FAILED:
            return cannot_lock(data_dir, error);
        case NativeLockResult::HELD_ELSEWHERE: {
            const std::string holder = read_file(path).value_or("");
            return Acquired::failure(
                "数据文件夹 " + data_dir.string() + " 正在被另一个程序使用（" +
                (holder.empty() ? std::string("未知程序") : holder) +
                "）：同一数据文件夹只能运行一个窗口或终端，请先关闭它再启动。");
        }
        case NativeLockResult::TAKEN:
            break;
    }
    // Only a refused second program reads this.
    replace_content(*native,
                    std::string(program) + "，进程 " + std::to_string(current_process_id()));
    return Acquired::success(
        std::shared_ptr<DataFolderLock>(new DataFolderLock(std::move(native))));
}

}  // namespace zelmoro::core
