// Starting a browser on Windows: the command line's quoting, where the installed browsers are
// looked for, the profile's lock, and a whole launch of the stand-in browser.
#include <gtest/gtest.h>

#include "core/os/known_folder_windows.hpp"
// After windows.h.
#include <shellapi.h>

#include <algorithm>
#include <fstream>

#include "core/os/folders.hpp"
#include "core/os/wide_text.hpp"
#include "core/utf8_path.hpp"
#include "platform/browser/browser_launch.hpp"
#include "platform/browser/browser_process.hpp"
#include "platform/browser/windows_command_line.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::platform::browser {
namespace {

namespace fs = std::filesystem;

// Splits with the system's own parser, so the quoting is judged by Windows and not by a second
// copy of its rules. That parser reads the first word differently (a backslash does not escape a
// quote there), so callers put a program path first.
std::vector<std::string> split_as_windows_does(const std::string& line) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(core::os::widen(line).c_str(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(core::os::narrow(words[i]));
    LocalFree(words);
    return args;
}

TEST(WindowsCommandLine, EveryWordComesBackAsItWas) {
    const std::vector<std::string> words = {
        "plain",
        "",
        "two words",
        "tab\tinside",
        "new\nline",
        "a\"quote",
        "\"",
        "trailing\\",
        "trailing space\\",
        "\\\\server\\share\\",
        "back\\\\\"quote",
        "C:\\Program Files\\x\\",
        "--user-data-dir=C:\\Users\\张三\\.vexo\\browser_profile\\127_0_0_1",
        "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
        "\\\"",
        "a\\b",
    };
    for (const auto& word : words) {
        const std::string program = "C:\\Program Files\\浏览器\\chrome.exe";
        // The extra word behind shows a quote that was not closed: the tested word would run on
        // into it, and two words would come back where three went in.
        const auto line = windows_command_line({program, word, "next"});
        EXPECT_EQ(split_as_windows_does(line), (std::vector<std::string>{program, word, "next"}))
            << "word [" << word << "] line [" << line << "]";
    }
    // An empty word has to be written as a pair of quotes. Left out, it would vanish between two
    // spaces and three words would come back instead of four.
    const auto all = windows_command_line({"C:\\p.exe", "x y", "", "z"});
    EXPECT_EQ(split_as_windows_does(all), (std::vector<std::string>{"C:\\p.exe", "x y", "", "z"}));
}

// Wine's ntdll exports wine_get_version and the one in Windows does not. The library is already
// loaded in the process, so its handle is just looked up and there is nothing to release.
bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Files made in this Wine prefix's own program folders, removed again with their folders.
class PrefixFiles {
public:
    // A destructor must not throw, hence the error code, which is dropped. Newest first, so what
    // was put into an earlier entry's folder goes before that folder.
    ~PrefixFiles() {
        std::error_code ec;
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::remove_all(*it, ec);
    }
    // Removed later: the topmost folder it had to make, else the file alone.
    void make(const fs::path& root, const fs::path& relative) {
        // Walks down from root before anything is made, because afterwards new folders could not
        // be told from old ones. With Google present but Google\Chrome missing, the walk stops at
        // root\Google\Chrome, and that folder is what gets removed later.
        fs::path top = root;
        bool fresh = false;
        for (const auto& part : relative.parent_path()) {
            top /= part;
            if (!fs::exists(top)) {
                fresh = true;
                break;
            }
        }
        // Noted before the folders and the file are made, so a failure halfway still leaves the
        // destructor something to clean up.
        made_.push_back(fresh ? top : root / relative);
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "MZ";  // two bytes: see the check for leftovers
    }

private:
    std::vector<fs::path> made_;
};

TEST(InstalledBrowsers, FoundWhereWindowsInstallsThem) {
    if (!under_wine()) GTEST_SKIP() << "writes into Program Files: Wine prefixes only";
    const fs::path programs = core::os::known_folder(FOLDERID_ProgramFilesX64);
    const fs::path programs_x86 = core::os::known_folder(FOLDERID_ProgramFilesX86);
    const fs::path local = core::os::known_folder(FOLDERID_LocalAppData);
    const fs::path edge = L"Microsoft\\Edge\\Application\\msedge.exe";
    const fs::path chrome = L"Google\\Chrome\\Application\\chrome.exe";
    const fs::path chromium = L"Chromium\\Application\\chrome.exe";
    for (const auto& [root, relative] :
         {std::pair{programs_x86, edge}, std::pair{programs, edge}, std::pair{local, edge},
          std::pair{programs, chrome}, std::pair{programs_x86, chrome}, std::pair{local, chrome},
          std::pair{local, chromium}, std::pair{programs, chromium}}) {
        const fs::path file = root / relative;
        if (!fs::exists(file)) continue;
        if (fs::file_size(file) != 2) {
            GTEST_SKIP() << "a real browser in this prefix: " << core::utf8_text(file);
        }
        fs::remove(file);  // a stand-in left by an interrupted run
    }

    struct Case {
        std::vector<std::pair<fs::path, fs::path>> files;
        fs::path chromium, edge, chrome;
    };
    // Read together, the cases fix the search order. Edge: Program Files (x86), Program Files,
    // then the user's folder. Chrome: Program Files, (x86), then the user's folder. The third case
    // leaves out the first place of both, so the second has to win over the per-user file.
    const std::vector<Case> cases = {
        // Nothing installed: each where it is looked for first, so a failure names it.
        {{}, local / chromium, programs_x86 / edge, programs / chrome},
        // Per-user installs.
        {{{local, edge}, {local, chrome}, {local, chromium}},
         local / chromium,
         local / edge,
         local / chrome},
        // Machine-wide ones win over per-user ones, in each browser's own order.
        {{{programs, edge}, {local, edge}, {programs_x86, chrome}, {local, chrome}},
         local / chromium,
         programs / edge,
         programs_x86 / chrome},
        {{{programs_x86, edge}, {programs, edge}, {programs, chrome}, {programs_x86, chrome}},
         local / chromium,
         programs_x86 / edge,
         programs / chrome},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Lives for one turn of the loop: its destructor clears this case's files before the next
        // case looks for browsers.
        PrefixFiles made;
        for (const auto& [root, relative] : cases[i].files) made.make(root, relative);
        const auto found = installed_browsers();
        ASSERT_EQ(found.size(), 3u);
        EXPECT_EQ(found[0].label, "Chromium");
        EXPECT_EQ(found[0].executable, cases[i].chromium) << "case " << i;
        EXPECT_EQ(found[1].label, "Microsoft Edge");
        EXPECT_EQ(found[1].executable, cases[i].edge) << "case " << i;
        EXPECT_EQ(found[2].label, "Google Chrome");
        EXPECT_EQ(found[2].executable, cases[i].chrome) << "case " << i;
    }
}

// The shipped build first, then the one the setting names (a Chinese folder stays intact),
// then the installed ones.
TEST(InstalledBrowsers, ShippedAndNamedBrowsersComeFirst) {
    testing::TempDir root;
    const fs::path shipped =
        root.path() / L"browsers" / L"chromium-1200" / L"chrome-win" / L"chrome.exe";
    fs::create_directories(shipped.parent_path());
    std::ofstream(shipped) << "MZ";
    // The shipped browser is really put on disk, while this one is never made: a path from the
    // setting is listed without having to exist.
    const fs::path named = root.path() / core::utf8_path("浏览器") / L"chrome.exe";
    testing::ScopedEnv app_root("ZELMORO_APP_ROOT", core::utf8_text(root.path()));
    testing::ScopedEnv chosen(CHROMIUM_VARIABLE, core::utf8_text(named));

    const auto candidates = browser_candidates();
    ASSERT_EQ(candidates.size(), 5u);
    EXPECT_EQ(candidates[0].label, "内置 Chromium");
    EXPECT_EQ(candidates[0].executable, shipped);
    EXPECT_EQ(candidates[1].label, CHROMIUM_VARIABLE);
    EXPECT_EQ(candidates[1].executable, named);
    EXPECT_EQ(candidates[2].label, "Chromium");
    EXPECT_EQ(candidates[3].label, "Microsoft Edge");
    EXPECT_EQ(candidates[4].label, "Google Chrome");

    const auto args = browser_arguments(root.path() / core::utf8_path("资料"));
    EXPECT_EQ(args.front(), "--user-data-dir=" + core::utf8_text(root.path()) + "\\资料");
    EXPECT_EQ(std::count(args.begin(), args.end(), "--no-sandbox"), 0);
}

// Chromium opens "lockfile" for writing, others may only read it, and it goes on close.
HANDLE hold_like_chromium(const fs::path& profile) {
    // Sharing for reading alone makes a second open for writing fail while this handle lives, and
    // CREATE_ALWAYS takes over a file left behind. Failure gives INVALID_HANDLE_VALUE, not null.
    // The caller owns the handle and must close it.
    return CreateFileW((profile / L"lockfile").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

TEST(ProfileLock, HeldOnlyWhileABrowserHoldsIt) {
    testing::TempDir profile;
    EXPECT_FALSE(profile_in_use(profile.path()));
    // Left by a browser that crashed on a system that kept the file.
    std::ofstream(profile.path() / L"lockfile") << "";
    // The file's presence proves nothing; what counts is whether someone has it open.
    EXPECT_FALSE(profile_in_use(profile.path()));
    fs::remove(profile.path() / L"lockfile");

    const HANDLE held = hold_like_chromium(profile.path());
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(profile_in_use(profile.path()));
    CloseHandle(held);
    EXPECT_FALSE(profile_in_use(profile.path()));
}

TEST(BrowserLaunch, StartsTheFirstBrowserThatAnswersUnlessItsProfileIsHeld) {
    testing::TempDir dir;
    const fs::path stand_in = core::os::executable_path().parent_path() / L"browser_stand_in.exe";
    LaunchSettings settings;
    settings.profile_dir = dir.path() / L"profile";
    settings.log_file = dir.path() / L"browser.log";
    fs::create_directories(settings.profile_dir);
    // The missing program comes first, so a launch that succeeds has gone past it to the second
    // entry.
    const std::vector<BrowserCandidate> candidates = {{"missing", dir.path() / L"none.exe"},
                                                      {"stand-in", stand_in}};

    auto launched = launch_browser(candidates, settings);
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_TRUE(launched.value()->is_open());
    // Closed before the lock is taken, so the held file is what differs between this launch and
    // the refused one.
    launched.value()->close(10);

    const HANDLE held = hold_like_chromium(settings.profile_dir);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto refused = launch_browser(candidates, settings);
    // After the call, which must find the file held, and before the asserts, since a failing
    // ASSERT leaves the function and would keep the handle open.
    CloseHandle(held);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("正被另一个浏览器窗口使用"), std::string::npos)
        << refused.error();

    const auto none = launch_browser({candidates[0]}, settings);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("missing: 未找到 " + core::utf8_text(dir.path()) + "\\none.exe"),
              std::string::npos)
        << none.error();
}

}  // namespace
}  // namespace zelmoro::platform::browser
