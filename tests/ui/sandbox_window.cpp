#include "sandbox_window.hpp"

#include <chrono>

namespace zelmoro::testing {

SandboxWindowTest::SandboxWindowTest(int period_seconds)
    : sandbox_(SandboxProcess::Options{.period_seconds = period_seconds, .seed = 5}),
      api_base_("ZELMORO_API_BASE", sandbox_.draw_origin()) {
    settings_.poll_interval_ms = 400;
    settings_.bet_strategy = "ai";  // a bet every period, codes from the statistics
    settings_.profit_target = 100000;
    settings_.loss_limit = 100000;
    settings_.bet_site_url = "http://127.0.0.1:9";
}

SandboxWindowTest::~SandboxWindowTest() {
    // window_ is null if the window is already gone; the events spun afterwards let a closing
    // window finish while the fixture's members still exist.
    if (window_) window_->close();
    spin_events(std::chrono::milliseconds(50));
}

ui::MainApp* SandboxWindowTest::open_window(std::optional<member::MemberInfo> member,
                                            ui::MainAppServices services) {
    services.clock = clock_;
    services.records = records_;
    services.prompter = prompter_;
    services.notifier = notifier_;
    window_ = new ui::MainApp(settings_, std::move(member), std::move(services));
    window_->show();
    return window_;
}

}  // namespace zelmoro::testing
