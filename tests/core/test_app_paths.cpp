/*
 * Checks where the program looks for its shipped files, settings, data and bundled browser. Most
 * tests point the application root at a temporary folder through an environment variable and then
 * add files to see the answers change; the installation tests unset that variable and ask for the
 * layout of a given executable folder instead. Lookups go to the disk on each call, so one test
 * can create a file and ask again. Only the browser setup keeps a flag for the whole process, so
 * its tests run in child processes.
 */
#include <gtest/gtest.h>

#include "core/app_paths.hpp"
#include "core/files.hpp"
#include "core/os/environment.hpp"
#include "core_fixtures.hpp"

using namespace zelmoro::core;
namespace fs = std::filesystem;

namespace {

// The time is set last, since writing the file would reset it. The search goes by name and time,
// so the content does not matter.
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
    // Has to come before get_data_dir(), which creates the folder as a side effect.
    EXPECT_FALSE(fs::exists(root / "data"));
    EXPECT_EQ(get_data_dir(), root / "data");
    EXPECT_TRUE(fs::is_directory(root / "data"));
    EXPECT_EQ(get_browsers_dir(), root / "browsers");
    EXPECT_EQ(get_config_dir(), root);

    fs::create_directories(root / "assets");
    // Both places now exist, and the one under _internal is preferred over the one directly in the
    // root.
    fs::create_directories(root / "_internal" / "assets");
    ASSERT_TRUE(write_file_atomically(root / "_internal" / "config.example.json", "{}").ok());
    EXPECT_EQ(get_assets_dir(), root / "_internal" / "assets");
    EXPECT_EQ(get_config_example_path(), root / "_internal" / "config.example.json");
}

TEST(AppPaths, ADataFolderThatCannotBeMadeIsSaidNotThrown) {
    AppSandbox sandbox;
    const auto root = sandbox.root.path();
    // A plain file of that name keeps the folder from being created, for root too, which
    // permission bits would not do.
    ASSERT_TRUE(write_file_atomically(root / "data", "a file where the folder goes").ok());
    // The plain getter hides the failure and still returns; prepare_data_dir() is the call that
    // reports it, with the path in the message.
    EXPECT_NO_THROW(get_data_dir());
    const auto prepared = prepare_data_dir();
    ASSERT_FALSE(prepared.ok());
    EXPECT_NE(prepared.error().find("无法创建数据文件夹"), std::string::npos) << prepared.error();
    EXPECT_NE(prepared.error().find((root / "data").string()), std::string::npos);

    fs::remove(root / "data");
    // The failure is not remembered: once the obstacle is gone the same call succeeds.
    const auto made = prepare_data_dir();
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(*made, root / "data");
    EXPECT_TRUE(fs::is_directory(root / "data"));
}

// The folders of a program whose executables lie in <prefix>/bin, for a user whose home is
// `home` and whose XDG folders are as given.
struct Installation {
    // The two folders must stay declared before the variables below, as `home_env` takes its value
    // from `home`.
    TempDir prefix;
    TempDir home;
    // An empty optional unsets the variable while the object lives, so settings of the machine
    // running the tests cannot leak into the layout.
    ScopedEnv app_root{"ZELMORO_APP_ROOT", std::nullopt};
    ScopedEnv home_env{"HOME", home.path().string()};
    ScopedEnv config_home{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv data_home{"XDG_DATA_HOME", std::nullopt};
    fs::path bin() const { return prefix.path() / "bin"; }
    fs::path share() const { return prefix.path() / "share" / "zelmoro"; }
    Installation() {
        fs::create_directories(bin());
        fs::create_directories(share());
    }
};

TEST(AppPaths, TheInstallMarkerMovesTheUsersFilesIntoTheirHome) {
    SKIP_ON_WINDOWS("the XDG base directories (Windows has its known folders)");
    Installation at;
    // Without the marker, and with a folder that can be written to, everything stays beside the
    // executable.
    auto layout = app_layout_for(at.bin());
    EXPECT_FALSE(layout.installed) << "a writable folder without the marker is a build folder";
    EXPECT_EQ(layout.resource_root, at.bin());
    EXPECT_EQ(layout.config_dir, at.bin());
    EXPECT_EQ(layout.data_root, at.bin());

    // The marker lies in share/zelmoro next to bin, not in bin itself. It moves the shipped files
    // to that share folder and the user's settings and data into the home folder.
    ASSERT_TRUE(write_file_atomically(at.share() / INSTALLED_MARKER, "installed").ok());
    layout = app_layout_for(at.bin());
    EXPECT_TRUE(layout.installed);
    EXPECT_EQ(layout.resource_root, at.share());
    EXPECT_EQ(layout.config_dir, at.home.path() / ".config" / "zelmoro");
    EXPECT_EQ(layout.data_root, at.home.path() / ".local" / "share" / "zelmoro");

    // Absolute XDG folders are taken; a relative one counts as unset.
    ScopedEnv config_home("XDG_CONFIG_HOME", "/etc/xdg-user/config");
    ScopedEnv data_home("XDG_DATA_HOME", "relative/data");
    layout = app_layout_for(at.bin());
    EXPECT_EQ(layout.config_dir, fs::path("/etc/xdg-user/config") / "zelmoro");
    EXPECT_EQ(layout.data_root, at.home.path() / ".local" / "share" / "zelmoro");
}

TEST(AppPaths, AFolderTheUserCannotWriteToCountsAsInstalled) {
    SKIP_ON_WINDOWS("POSIX permission bits (Wine keeps no access rules)");
    // Permission bits do not hold root back, so the folder would still count as writable.
    if (zelmoro::testing::is_superuser()) GTEST_SKIP() << "root writes to every folder";
    Installation at;
    fs::permissions(at.bin(), fs::perms(0555));
    const auto layout = app_layout_for(at.bin());
    // Given back before any expectation, so the temporary folder can be cleaned up however the
    // checks turn out.
    fs::permissions(at.bin(), fs::perms(0755));
    EXPECT_TRUE(layout.installed);
    EXPECT_EQ(layout.resource_root, at.bin()) << "no marker: the shipped files lie beside it";
    EXPECT_EQ(layout.data_root, at.home.path() / ".local" / "share" / "zelmoro");
}

TEST(AppPaths, NewestShippedChromiumWinsWhateverItsVersion) {
    AppSandbox sandbox;
    const auto browsers = sandbox.root.path() / "browsers";
    const auto now = fs::file_time_type::clock::now();
    EXPECT_FALSE(find_bundled_chromium_exe());
    // The numbers and the times disagree on purpose: 9999 is two hours old and 1000 one hour, so
    // 1000 wins by time. The headless shell is the oldest of the three, and the Firefox folder is
    // the newest of all yet is no candidate.
    make_exe(browsers / "chromium-9999" / "chrome-linux" / "chrome", now - std::chrono::hours(2));
    make_exe(browsers / "chromium-1000" / "chrome-linux" / "chrome", now - std::chrono::hours(1));
    make_exe(browsers / "chromium_headless_shell-2000" / "chrome-linux" / "headless_shell",
             now - std::chrono::hours(3));
    make_exe(browsers / "firefox-1" / "chrome-linux" / "chrome", now);
    EXPECT_EQ(find_bundled_chromium_exe(), browsers / "chromium-1000" / "chrome-linux" / "chrome");
    // The folder layout for Windows is accepted on every platform, and the lowest number wins
    // because the file is the newest.
    make_exe(browsers / "chromium-1" / "chrome-win64" / "chrome.exe",
             now - std::chrono::minutes(1));
    EXPECT_EQ(find_bundled_chromium_exe(), browsers / "chromium-1" / "chrome-win64" / "chrome.exe");
    EXPECT_TRUE(bundled_chromium_ready());
}

TEST(AppPaths, AMatchGoneBeforeSortingCountsAsTheOldest) {
    TempDir dir;
    // Twenty years back, so that a missing file must rank below even very old ones. A default file
    // time would not do for that: in libstdc++ the file clock's epoch lies in 2174, which would
    // make the missing file the newest.
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
    make_exe(dir.path() / "old", long_ago);
    make_exe(dir.path() / "older", long_ago - std::chrono::hours(1));
    const auto gone = dir.path() / "gone";
    // The missing path stands first in the list, so it would win if the order of the input
    // decided.
    EXPECT_EQ(newest_file({gone, dir.path() / "older", dir.path() / "old"}), dir.path() / "old");
    // A missing file is ranked last, not left out, so alone it is still the answer; only an empty
    // list gives nothing.
    EXPECT_EQ(newest_file({gone}), gone);
    EXPECT_FALSE(newest_file({}));
}

TEST(AppPaths, InstallHintNamesTheScriptOrTheInstallStep) {
    AppSandbox sandbox;
#ifdef _WIN32
    EXPECT_EQ(bundled_browser_hint(), "请在软件目录执行：winget install -e --id Microsoft.Edge");
#else
    EXPECT_EQ(bundled_browser_hint(), "请在软件目录执行：sudo apt-get install -y chromium");
#endif
    // Once this script exists the hint names it instead of the install command, on either
    // platform.
    const auto script = sandbox.root.path() / "scripts" / "setup_bundled_browser.bat";
    fs::create_directories(script.parent_path());
    ASSERT_TRUE(write_file_atomically(script, "@echo off").ok());
    EXPECT_EQ(bundled_browser_hint(), "请运行：" + script.string());
}

// The configured flag lives for the whole process: each case runs in a fresh child.
template <class F>
void in_fresh_process(F check) {
    // Expectations that fail in the child do not reach the parent's results, so they are turned
    // into exit code 1, which the parent then reports. The check returns before the exit, so its
    // sandbox is destroyed and cleaned up; std::exit alone would skip local objects.
    EXPECT_EXIT(
        {
            check();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// GoogleTest runs suites whose name ends in DeathTest ahead of the others, which is why these
// tests have a suite of their own.
TEST(AppPathsDeathTest, ConfigureWithoutBrowsersFolderLeavesTheVariable) {
    in_fresh_process([] {
        AppSandbox sandbox;
        os::unset_env(BROWSERS_PATH_VARIABLE);
        EXPECT_FALSE(configure_browser_location());
        EXPECT_EQ(std::getenv(BROWSERS_PATH_VARIABLE), nullptr);
    });
}

TEST(AppPathsDeathTest, ConfigureFillsOnlyAnUnsetVariableWithAnEmptyBrowsersFolder) {
    in_fresh_process([] {
        AppSandbox sandbox;
        os::unset_env(BROWSERS_PATH_VARIABLE);
        fs::create_directories(sandbox.root.path() / "browsers");
        // False says that no browser was found, yet the variable is filled with the folder all the
        // same. In the second child a value is already set, and an empty folder does not replace
        // it.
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
        // With a browser really present the preset value gives way, unlike with the empty folder
        // above.
        EXPECT_TRUE(configure_browser_location());
        EXPECT_EQ(fs::path(std::getenv(BROWSERS_PATH_VARIABLE)), browsers);
    });
    in_fresh_process([] {
        AppSandbox sandbox;
        os::unset_env(BROWSERS_PATH_VARIABLE);
        // Uses up the one call that may change the environment, while there is no browsers folder
        // yet.
        EXPECT_FALSE(configure_browser_location());
        const auto browsers = sandbox.root.path() / "browsers";
        make_exe(browsers / "chromium-1" / "chrome-linux" / "chrome",
                 fs::file_time_type::clock::now());
        // The answer is worked out anew and finds the browser just made, but the flag set by the
        // first call keeps the variable unset. Whatever ships the browser must therefore be in
        // place before the first call.
        EXPECT_TRUE(configure_browser_location());
        EXPECT_EQ(std::getenv(BROWSERS_PATH_VARIABLE), nullptr)
            << "the second call changes nothing";
    });
}
