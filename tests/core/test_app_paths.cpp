#include <gtest/gtest.h>

#include "core/app_paths.hpp"
#include "core/files.hpp"
#include "core_fixtures.hpp"

using namespace zelmoro::core;
namespace fs = std::filesystem;

namespace {

void make_exe(const fs::path& path, fs::file_time_type when) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(write_file_atomically(path, "#!").ok());
    fs::last_write_time(path, when);
}

}  // namespace

TEST(AppPaths, FoldersHangOffTheRoot) {
    AppSandbox sandbox;
    const auto root = sandbox.root.path();
    EXPECT_EQ(get_app_root(), root);
    EXPECT_EQ(get_assets_dir(), root / "assets");
    EXPECT_EQ(get_config_example_path(), root / "config.example.json");
    EXPECT_FALSE(fs::exists(root / "data"));
    EXPECT_EQ(get_data_dir(), root / "data");
    EXPECT_TRUE(fs::is_directory(root / "data"));
    EXPECT_EQ(get_browsers_dir(), root / "browsers");

    fs::create_directories(root / "assets");
    fs::create_directories(root / "_internal" / "assets");
    ASSERT_TRUE(write_file_atomically(root / "_internal" / "config.example.json", "{}").ok());
    EXPECT_EQ(get_assets_dir(), root / "_internal" / "assets");
    EXPECT_EQ(get_config_example_path(), root / "_internal" / "config.example.json");
}

TEST(AppPaths, ADataFolderThatCannotBeMadeIsSaidNotThrown) {
    AppSandbox sandbox;
    const auto root = sandbox.root.path();
    ASSERT_TRUE(write_file_atomically(root / "data", "a file where the folder goes").ok());
    EXPECT_NO_THROW(get_data_dir());
    const auto prepared = prepare_data_dir();
    ASSERT_FALSE(prepared.ok());
    EXPECT_NE(prepared.error().find("无法创建数据文件夹"), std::string::npos) << prepared.error();
    EXPECT_NE(prepared.error().find((root / "data").string()), std::string::npos);

    fs::remove(root / "data");
    const auto made = prepare_data_dir();
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(*made, root / "data");
    EXPECT_TRUE(fs::is_directory(root / "data"));
}

TEST(AppPaths, NewestShippedChromiumWinsWhateverItsVersion) {
    AppSandbox sandbox;
    const auto browsers = sandbox.root.path() / "browsers";
    const auto now = fs::file_time_type::clock::now();
    EXPECT_FALSE(find_bundled_chromium_exe());
    make_exe(browsers / "chromium-9999" / "chrome-linux" / "chrome", now - std::chrono::hours(2));
    make_exe(browsers / "chromium-1000" / "chrome-linux" / "chrome", now - std::chrono::hours(1));
    make_exe(browsers / "chromium_headless_shell-2000" / "chrome-linux" / "headless_shell",
             now - std::chrono::hours(3));
    make_exe(browsers / "firefox-1" / "chrome-linux" / "chrome", now);
    EXPECT_EQ(find_bundled_chromium_exe(), browsers / "chromium-1000" / "chrome-linux" / "chrome");
    make_exe(browsers / "chromium-1" / "chrome-win64" / "chrome.exe",
             now - std::chrono::minutes(1));
    EXPECT_EQ(find_bundled_chromium_exe(), browsers / "chromium-1" / "chrome-win64" / "chrome.exe");
    EXPECT_TRUE(bundled_chromium_ready());
}

TEST(AppPaths, AMatchGoneBeforeSortingCountsAsTheOldest) {
    TempDir dir;
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
    make_exe(dir.path() / "old", long_ago);
    make_exe(dir.path() / "older", long_ago - std::chrono::hours(1));
    const auto gone = dir.path() / "gone";
    EXPECT_EQ(newest_file({gone, dir.path() / "older", dir.path() / "old"}), dir.path() / "old");
    EXPECT_EQ(newest_file({gone}), gone);
    EXPECT_FALSE(newest_file({}));
}

TEST(AppPaths, InstallHintNamesTheScriptOrTheInstallStep) {
    AppSandbox sandbox;
    EXPECT_EQ(bundled_browser_hint(), "请在软件目录执行：sudo apt-get install -y chromium");
    const auto script = sandbox.root.path() / "scripts" / "setup_bundled_browser.bat";
    fs::create_directories(script.parent_path());
    ASSERT_TRUE(write_file_atomically(script, "@echo off").ok());
    EXPECT_EQ(bundled_browser_hint(), "请运行：" + script.string());
}

// The configured flag lives for the whole process: each case runs in a fresh child.
template <class F>
void in_fresh_process(F check) {
    EXPECT_EXIT(
        {
            check();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AppPathsDeathTest, ConfigureWithoutBrowsersFolderLeavesTheVariable) {
    in_fresh_process([] {
        AppSandbox sandbox;
        ::unsetenv(BROWSERS_PATH_VARIABLE);
        EXPECT_FALSE(configure_browser_location());
        EXPECT_EQ(std::getenv(BROWSERS_PATH_VARIABLE), nullptr);
    });
}

TEST(AppPathsDeathTest, ConfigureFillsOnlyAnUnsetVariableWithAnEmptyBrowsersFolder) {
    in_fresh_process([] {
        AppSandbox sandbox;
        ::unsetenv(BROWSERS_PATH_VARIABLE);
        fs::create_directories(sandbox.root.path() / "browsers");
        EXPECT_FALSE(configure_browser_location());
        ASSERT_NE(std::getenv(BROWSERS_PATH_VARIABLE), nullptr);
        EXPECT_EQ(fs::path(std::getenv(BROWSERS_PATH_VARIABLE)), sandbox.root.path() / "browsers");
    });
    in_fresh_process([] {
        AppSandbox sandbox;
        ScopedEnv preset(BROWSERS_PATH_VARIABLE, "/elsewhere");
        fs::create_directories(sandbox.root.path() / "browsers");
        EXPECT_FALSE(configure_browser_location());
        EXPECT_STREQ(std::getenv(BROWSERS_PATH_VARIABLE), "/elsewhere");
    });
}

TEST(AppPathsDeathTest, ShippedBrowserReplacesTheVariableOnlyOnTheFirstCall) {
    in_fresh_process([] {
        AppSandbox sandbox;
        ScopedEnv preset(BROWSERS_PATH_VARIABLE, "/elsewhere");
        const auto browsers = sandbox.root.path() / "browsers";
        make_exe(browsers / "chromium-5" / "chrome-linux64" / "chrome",
                 fs::file_time_type::clock::now());
        EXPECT_TRUE(configure_browser_location());
        EXPECT_EQ(fs::path(std::getenv(BROWSERS_PATH_VARIABLE)), browsers);
    });
    in_fresh_process([] {
        AppSandbox sandbox;
        ::unsetenv(BROWSERS_PATH_VARIABLE);
        EXPECT_FALSE(configure_browser_location());
        const auto browsers = sandbox.root.path() / "browsers";
        make_exe(browsers / "chromium-1" / "chrome-linux" / "chrome",
                 fs::file_time_type::clock::now());
        EXPECT_TRUE(configure_browser_location());
        EXPECT_EQ(std::getenv(BROWSERS_PATH_VARIABLE), nullptr)
            << "the second call changes nothing";
    });
}
