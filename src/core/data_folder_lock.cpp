#include "core/data_folder_lock.hpp"

namespace zelmoro::core {

std::filesystem::path data_folder_lock_path(const std::filesystem::path& data_dir) {
    return data_dir / ".zelmoro.lock";
}

std::string DataFolderLock::holder_text(std::string_view program, unsigned long process_id) {
    return std::string(program) + "，进程 " + std::to_string(process_id);
}

std::string DataFolderLock::_taken_message(const std::filesystem::path& data_dir,
                                           const std::string& holder) {
    return "数据文件夹 " + data_dir.string() + " 正在被另一个程序使用（" +
           (holder.empty() ? std::string("未知程序") : holder) +
           "）：同一数据文件夹只能运行一个窗口或终端，请先关闭它再启动。";
}

}  // namespace zelmoro::core
