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

    // "<program>，进程 <id>": what a refused second program is told about this one.
    static std::string holder_text(std::string_view program, unsigned long process_id);

private:
    struct Native;
    // What a refused second program is told; `holder` as the lock's file holds it.
    static std::string _taken_message(const std::filesystem::path& data_dir,
                                      const std::string& holder);

    explicit DataFolderLock(std::unique_ptr<Native> native);

    std::unique_ptr<Native> native_;
};

// The lock's file in a data folder.
std::filesystem::path data_folder_lock_path(const std::filesystem::path& data_dir);

}  // namespace zelmoro::core
