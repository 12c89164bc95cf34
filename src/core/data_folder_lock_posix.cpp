// The lock as an flock on the file: held by the open file, dropped by the kernel when the
// process ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/data_folder_lock_native.hpp"

namespace zelmoro::core {

struct DataFolderLock::Native {
    int fd = -1;
};

void DataFolderLock::NativeCloser::operator()(Native* file) const {
    ::close(file->fd);
    delete file;
}

DataFolderLock::NativeFile open_lock_file(const std::filesystem::path& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) return DataFolderLock::NativeFile(new DataFolderLock::Native{fd});
    error = std::strerror(errno);
    return nullptr;
}

NativeLockResult try_lock(DataFolderLock::Native& file, std::string& error) {
    if (::flock(file.fd, LOCK_EX | LOCK_NB) == 0) return NativeLockResult::TAKEN;
    if (errno == EWOULDBLOCK) return NativeLockResult::HELD_ELSEWHERE;
    error = std::strerror(errno);
    return NativeLockResult::FAILED;
}

void replace_content(DataFolderLock::Native& file, std::string_view text) {
    if (::ftruncate(file.fd, 0) != 0) return;
    [[maybe_unused]] const auto written = ::pwrite(file.fd, text.data(), text.size(), 0);
}

unsigned long current_process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace zelmoro::core
