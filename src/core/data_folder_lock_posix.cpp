// The lock as an flock on a file of the folder: held by the open file, dropped by the kernel
// when the process ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/data_folder_lock.hpp"
#include "core/files.hpp"

namespace zelmoro::core {

struct DataFolderLock::Native {
    int fd = -1;
    ~Native() {
        if (fd >= 0) ::close(fd);
    }
};

DataFolderLock::DataFolderLock(std::unique_ptr<Native> native) : native_(std::move(native)) {}
DataFolderLock::~DataFolderLock() = default;

Result<std::shared_ptr<DataFolderLock>> DataFolderLock::acquire(
    const std::filesystem::path& data_dir, std::string_view program) {
    const auto path = data_folder_lock_path(data_dir);
    auto native = std::make_unique<Native>();
    native->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (native->fd < 0) {
        return Result<std::shared_ptr<DataFolderLock>>::failure(
            "无法锁定数据文件夹 " + data_dir.string() + "：" + std::strerror(errno));
    }
    if (::flock(native->fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK) {
            return Result<std::shared_ptr<DataFolderLock>>::failure(
                "无法锁定数据文件夹 " + data_dir.string() + "：" + std::strerror(error));
        }
        return Result<std::shared_ptr<DataFolderLock>>::failure(
            _taken_message(data_dir, read_file(path).value_or("")));
    }
    // The holder's name is for a refused second program only; failing to write it keeps the lock.
    const std::string holder = holder_text(program, static_cast<unsigned long>(::getpid()));
    if (::ftruncate(native->fd, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(native->fd, holder.data(), holder.size(), 0);
    }
    return Result<std::shared_ptr<DataFolderLock>>::success(
        std::shared_ptr<DataFolderLock>(new DataFolderLock(std::move(native))));
}

}  // namespace zelmoro::core
