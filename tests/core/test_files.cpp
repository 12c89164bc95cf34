#include <gtest/gtest.h>

#include <set>

#include "core/files.hpp"
#include "core/os/file_io.hpp"
#include "core/utf8_path.hpp"
#include "support/temp_dir.hpp"

using namespace zelmoro::core;
namespace fs = std::filesystem;

// Every name and every byte goes to the disk as given, and a second write replaces the first:
// Windows' text mode, its ANSI file names and a rename that refuses to replace would each fail
// here.
TEST(Files, NamesAndBytesReachTheDiskUnchangedAndWritesReplace) {
    zelmoro::testing::TempDir dir;
    const struct {
        const char* name;
        std::string first, second;
    } cases[] = {
        {"records_2026-03-10.json", "a\nb\n", "[]\n"},
        {"记录-投注.json", "中文\r\n", std::string("\0\n\r\x1a", 4)},
    };
    for (const auto& c : cases) {
        const fs::path path = dir.path() / utf8_path(c.name);
        ASSERT_TRUE(write_file_atomically(path, c.first).ok()) << c.name;
        const auto before = os::file_stamp(path);
        ASSERT_TRUE(write_file_atomically(path, c.second).ok()) << c.name;
        EXPECT_EQ(read_file(path), c.second) << c.name;
        EXPECT_EQ(fs::file_size(path), c.second.size()) << c.name;
        const auto after = os::file_stamp(path);
        ASSERT_TRUE(before && after) << c.name;
        EXPECT_NE(before->inode, after->inode) << "a new file took the name: " << c.name;
    }
    std::set<std::string> listed;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        listed.insert(utf8_text(entry.path().filename()));
    }
    EXPECT_EQ(listed, (std::set<std::string>{cases[0].name, cases[1].name}))
        << "no temporary is left and the names are the ones given";
}
