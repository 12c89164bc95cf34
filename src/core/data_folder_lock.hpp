#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/outcome.hpp"

namespace zelmoro::core {

// One live program at a time per data folder: a second window or terminal run would write the
// same day files and bet the same periods as the first. The system releases the lock when its
// holder ends, however it ends, so a crash never leaves the folder locked.
class DataFolderLock {
public:
    // Takes the folder for this process, or refuses with a message naming the program that
    // holds it.
    static Result<std::shared_ptr<DataFolderLock>> acquire(const std::filesystem::path& data_dir,
                                                           std::string_view program);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // The system's half: an open lock file, closed by the system's own call.
    struct Native;
    struct NativeCloser {
        void operator()(Native* file) const;
    };
    using NativeFile = std::unique_ptr<Native, NativeCloser>;

private:
    explicit DataFolderLock(NativeFile native);

    NativeFile native_;
};

// The lock's file in a data folder.
std::filesystem::path data_folder_lock_path(const std::filesystem::path& data_dir);

}  // namespace zelmoro::core
