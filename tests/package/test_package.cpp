// The Debian package as a user gets it: built by cpack, unpacked into a scratch root, checked
// with Debian's own tools, and its terminal runner run from the unpacked tree against the
// sandbox with a scratch home.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/records_store.hpp"
#include "support/program_run.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_process.hpp"

namespace zelmoro::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A simulated bet needs two seconds before the close, and a run polls every 1.5 s near a draw:
// with three-second periods the polls could keep missing that window for a minute.
constexpr int PERIOD_SECONDS = 5;

// Every file and folder under `root`, relative, with its size (a file written over shows too).
std::map<std::string, std::uintmax_t> tree_of(const fs::path& root) {
    std::map<std::string, std::uintmax_t> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::error_code ec;
        const auto size = entry.is_regular_file() ? entry.file_size(ec) : 0;
        tree[fs::relative(entry.path(), root).string()] = size;
    }
    return tree;
}

// Built once for the whole program: the .deb and the tree it unpacks to.
struct BuiltPackage {
    TempDir scratch;
    fs::path deb;
    fs::path root;
    std::string failure;
};

const BuiltPackage& package() {
    static const std::unique_ptr<BuiltPackage> built = [] {
        auto p = std::make_unique<BuiltPackage>();
        const auto out = p->scratch.path() / "out";
        const auto made =
            run_program({ZELMORO_CPACK, "--config", ZELMORO_CPACK_CONFIG, "-B", out.string()});
        if (made.exit_code != 0) {
            p->failure = "cpack failed:\n" + made.output;
            return p;
        }
        for (const auto& entry : fs::directory_iterator(out)) {
            if (entry.path().extension() == ".deb") p->deb = entry.path();
        }
        if (p->deb.empty()) {
            p->failure = "cpack made no .deb:\n" + made.output;
            return p;
        }
        p->root = p->scratch.path() / "root";
        const auto unpacked =
            run_program({"/usr/bin/dpkg-deb", "-x", p->deb.string(), p->root.string()});
        if (unpacked.exit_code != 0) p->failure = "dpkg-deb -x failed:\n" + unpacked.output;
        return p;
    }();
    return *built;
}

std::string control_field(const std::string& field) {
    return run_program({"/usr/bin/dpkg-deb", "-f", package().deb.string(), field}).output;
}

TEST(Package, HoldsThePrograms_TheirSharedFiles_AMenuEntryAndDocumentation) {
    const auto& p = package();
    ASSERT_TRUE(p.failure.empty()) << p.failure;
    EXPECT_EQ(p.deb.filename().string().rfind(std::string("zelmoro_") + ZELMORO_VERSION + "_", 0),
              0u)
        << p.deb;

    std::set<std::string> programs;
    for (const auto& entry : fs::directory_iterator(p.root / "usr" / "bin")) {
        programs.insert(entry.path().filename().string());
        EXPECT_EQ(entry.status().permissions(), fs::perms(0755)) << entry.path();
    }
    EXPECT_EQ(programs, (std::set<std::string>{"zelmoro", "zelmoro-sandbox", "zelmoro-terminal"}));

    const auto share = p.root / "usr" / "share";
    for (const auto& file :
         {share / "zelmoro" / "installed", share / "applications" / "zelmoro.desktop",
          share / "icons" / "hicolor" / "scalable" / "apps" / "zelmoro.svg",
          share / "doc" / "zelmoro" / "copyright", share / "doc" / "zelmoro" / "changelog.gz"}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    EXPECT_EQ(core::read_file(share / "zelmoro" / "config.example.json"),
              core::read_file(fs::path(ZELMORO_SOURCE_DIR) / "assets" / "config.example.json"));

    // The README's part for users, without the part for developers.
    const auto readme = core::read_file(share / "doc" / "zelmoro" / "README.md").value_or("");
    EXPECT_NE(readme.find("# Zelmoro"), std::string::npos);
    EXPECT_NE(readme.find("## Where files live"), std::string::npos);
    EXPECT_EQ(readme.find("## Layout"), std::string::npos);

    const auto desktop = share / "applications" / "zelmoro.desktop";
    const auto validated = run_program({"/usr/bin/desktop-file-validate", desktop.string()});
    EXPECT_EQ(validated.exit_code, 0) << validated.output;
    EXPECT_EQ(validated.output, "");
    const auto entry = core::read_file(desktop).value_or("");
    EXPECT_NE(entry.find("\nExec=zelmoro\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=zelmoro\n"), std::string::npos) << entry;

    EXPECT_EQ(control_field("Version"), std::string(ZELMORO_VERSION) + "\n");
    const auto depends = control_field("Depends");
    for (const char* library : {"libqt6widgets6", "libcurl4", "libsodium23", "qt6-qpa-plugins"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
    }
    EXPECT_NE(control_field("Recommends").find("chromium"), std::string::npos);
}

TEST(Package, LintianFindsNoError) {
    const auto& p = package();
    ASSERT_TRUE(p.failure.empty()) << p.failure;
    const auto checked = run_program({"/usr/bin/lintian", "--fail-on", "error", p.deb.string()});
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    EXPECT_EQ(checked.output.find("E: "), std::string::npos) << checked.output;
}

// A user's run of the installed terminal runner: settings seeded from the shipped example into
// the config folder, bets into the data folder, the sandbox's accounts beside them, and not a
// byte written into the installed tree.
TEST(Package, InstalledProgramsKeepTheUsersFilesInTheUsersFolders) {
    const auto& p = package();
    ASSERT_TRUE(p.failure.empty()) << p.failure;
    TempDir home;
    ScopedEnv home_env("HOME", home.path().string());
    ScopedEnv config_home("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv data_home("XDG_DATA_HOME", std::nullopt);
    ScopedEnv app_root("ZELMORO_APP_ROOT", std::nullopt);
    const auto installed_before = tree_of(p.root);
    const auto config = home.path() / ".config" / "zelmoro" / "config.json";
    const auto data = home.path() / ".local" / "share" / "zelmoro";

    SandboxProcess sandbox({.period_seconds = PERIOD_SECONDS,
                            .own_default_data_dir = true,
                            .program = (p.root / "usr" / "bin" / "zelmoro-sandbox").string()});
    EXPECT_TRUE(fs::is_regular_file(data / "sandbox-data" / "members.json"));
    ScopedEnv api_base("ZELMORO_API_BASE", sandbox.draw_origin());
    ScopedEnv chat_base("ZELMORO_CHAT_API_BASE", sandbox.origin("chat-completion"));
    const std::string terminal = (p.root / "usr" / "bin" / "zelmoro-terminal").string();

    {
        TerminalProcess first(terminal);
        EXPECT_TRUE(first.wait_for_line("开奖数据", 30s)) << first.transcript();
        EXPECT_EQ(first.interrupt(), 0) << first.transcript();
    }
    const auto seeded = core::read_file(config);
    ASSERT_TRUE(seeded) << "no settings in " << config;
    EXPECT_EQ(seeded,
              core::read_file(p.root / "usr" / "share" / "zelmoro" / "config.example.json"));

    // Its own statistics bet every period, where the expert gate may hold back.
    auto settings = nlohmann::ordered_json::parse(*seeded);
    settings["bet_strategy"] = "ai";
    ASSERT_TRUE(core::write_file_atomically(config, settings.dump(2)).ok());

    {
        TerminalProcess second(terminal);
        EXPECT_TRUE(second.wait_for_line("结算", std::chrono::seconds(PERIOD_SECONDS * 20)))
            << second.transcript();
        EXPECT_EQ(second.interrupt(), 0) << second.transcript();
    }
    core::RecordsStore records(data / "data", std::make_shared<core::SystemClock>());
    const auto bets = records.load_records(std::nullopt, false);
    EXPECT_TRUE(
        std::any_of(bets.begin(), bets.end(),
                    [](const core::BetRecord& r) { return r.status != core::BetStatus::PENDING; }))
        << "no settled bet in " << records.day_file();

    std::set<std::string> in_home;
    for (const auto& entry : fs::directory_iterator(home.path())) {
        in_home.insert(entry.path().filename().string());
    }
    EXPECT_EQ(in_home, (std::set<std::string>{".config", ".local"}));
    EXPECT_EQ(tree_of(p.root), installed_before) << "written into the installed tree";
}

}  // namespace
}  // namespace zelmoro::testing
