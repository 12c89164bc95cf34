// One live program per data folder, and a folder never left locked by one that ended.
#include <gtest/gtest.h>

#include <string>

#include "core/data_folder_lock.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::core {
namespace {

using testing::TempDir;

TEST(DataFolderLock, ASecondHolderIsRefusedByNameUntilTheFirstLetsGo) {
    const TempDir folder;
    {
        const auto first = DataFolderLock::acquire(folder.path(), "zelmoro");
        ASSERT_TRUE(first) << first.error();

        // `first` is still alive, so this call is refused although it comes from the same process.
        // The error must name the holder, "zelmoro", and not the program that asked.
        const auto second = DataFolderLock::acquire(folder.path(), "zelmoro-terminal");
        ASSERT_FALSE(second);
        EXPECT_NE(second.error().find("正在被另一个程序使用"), std::string::npos) << second.error();
        EXPECT_NE(second.error().find("zelmoro，进程 "), std::string::npos) << second.error();
        EXPECT_NE(second.error().find(folder.path().string()), std::string::npos) << second.error();
    }
    // The block's end destroyed `first`, and that alone must free the folder for another program
    // name.
    const auto third = DataFolderLock::acquire(folder.path(), "zelmoro-terminal");
    EXPECT_TRUE(third) << third.error();
}

TEST(DataFolderLock, AFolderThatCannotHoldTheLockSaysWhy) {
    const TempDir root;
    // The parent exists but this folder does not; the lock must return an error and not count as
    // taken.
    const auto missing = root.path() / "no-such-folder";
    const auto lock = DataFolderLock::acquire(missing, "zelmoro");
    ASSERT_FALSE(lock);
    EXPECT_NE(lock.error().find("无法锁定数据文件夹"), std::string::npos) << lock.error();
}

}  // namespace
}  // namespace zelmoro::core
