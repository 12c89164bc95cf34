#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <memory>
#include <optional>

#include "core/clock.hpp"
#include "core/models.hpp"
#include "core/records_store.hpp"
#include "member/member_client.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"
#include "ui/main_window/main_app.hpp"
#include "window_support.hpp"

namespace zelmoro::testing {

// The main window offscreen against the sandbox world as a process: a scratch application
// root, home and config folder, the draw feed on the sandbox, real records on the system
// clock, message boxes that never block and tray notices recorded. The settings poll fast, bet by
// the statistics and keep the stop figures and the betting site out of reach.
class SandboxWindowTest : public ::testing::Test {
protected:
    explicit SandboxWindowTest(int period_seconds);
    ~SandboxWindowTest() override;

    // Opens the window with the fixture's clock, records and prompter in `services`.
    ui::MainApp* open_window(std::optional<member::MemberInfo> member,
                             ui::MainAppServices services = {});

    TempDir dir_;
    ScopedEnv app_root_{"ZELMORO_APP_ROOT", dir_.path().string()};
    ScopedEnv home_{"HOME", dir_.path().string()};
    ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
    SandboxProcess sandbox_;
    ScopedEnv api_base_;
    std::shared_ptr<core::SystemClock> clock_ = std::make_shared<core::SystemClock>();
    std::shared_ptr<core::RecordsStore> records_ =
        std::make_shared<core::RecordsStore>(dir_.path() / "data", clock_);
    std::shared_ptr<RecordingPrompter> prompter_ = std::make_shared<RecordingPrompter>();
    std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
    core::AppSettings settings_;
    QPointer<ui::MainApp> window_;
};

}  // namespace zelmoro::testing
