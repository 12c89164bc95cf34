// Renders the windows into PNG files for a reviewer: the sign-in window in both modes, the
// main window after a few simulated periods, the history window and a replay of yesterday.
// Run it under a display (scripts/screenshots starts Xvfb and the sandbox world).
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "core/app_paths.hpp"
#include "core/clock.hpp"
#include "core/records_store.hpp"
#include "core/settings_file.hpp"
#include "member/start_gate.hpp"
#include "ui/history/history_dialog.hpp"
#include "ui/look.hpp"
#include "ui/main_window/main_app.hpp"
#include "ui/replay/replay_dialog.hpp"
#include "ui/signin/member_auth_window.hpp"

namespace {

using namespace zelmoro;
using Clock = std::chrono::steady_clock;

// Keeps Qt's event loop turning from plain sequential code, so timers, network replies and
// repaints go on while main waits. The condition is tested before the deadline on each pass and
// once more at the end, so one that comes true during the last pass still counts. The answer is
// false only if the limit passed with the condition unmet.
bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Without this pause an idle event queue would make the loop spin at full load.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Waits by giving pump_until a condition that looks only at the time. Its 600 second limit also
// caps the span, so a longer one would be cut short.
void pump_for(std::chrono::milliseconds span) {
    const auto until = Clock::now() + span;
    pump_until([&] { return Clock::now() >= until; }, std::chrono::seconds(600));
}

// Draws the widget into a pixmap and writes it as a PNG, reporting the outcome on stdout. Callers
// and the answer into one flag, so one failed picture does not stop the later ones but does make
// the exit status 1.
bool save(QWidget* window, const QDir& out, const char* name) {
    const QString path = out.filePath(name);
    const bool ok = window->grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toStdString().c_str());
    return ok;
}

}  // namespace

// Takes the pictures in sequence on the one GUI thread. A wait that runs out is only reported and
// the picture is taken anyway; a picture that cannot be written, or a replay window that does not
// open, makes the program return 1.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::apply_application_look();
    ui::load_qt_translations();
    // Nobody answers a message box here: each one is printed and closed, so no run hangs.
    QTimer box_closer;
    // A modal box runs an event loop of its own, and this timer keeps firing inside it. It can
    // therefore close a box that is holding up the code below.
    QObject::connect(&box_closer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "closed a message box: %s\n", box->text().toStdString().c_str());
            box->reject();
        }
    });
    box_closer.start(500);
    const QDir out(argc > 1 ? argv[1] : "screenshots");
    QDir().mkpath(out.path());
    bool ok = true;

    core::AppSettings settings = core::load_settings();
    {
        // Lives only inside this block, so it is gone before the main window is made and cannot
        // turn up in the later walk over the top-level windows.
        ui::MemberAuthWindow sign_in(settings, member::member_client_for(settings));
        sign_in.show();
        pump_for(std::chrono::milliseconds(400));
        ok &= save(&sign_in, out, "sign_in.png");
        sign_in._switch_mode(member::AuthMode::register_member);
        pump_for(std::chrono::milliseconds(400));
        ok &= save(&sign_in, out, "sign_in_register.png");
    }

    // Changes only this copy of the settings, after the sign-in pictures and before the main
    // window receives it. Bets are simulated, and draws are polled each second so that enough
    // periods can settle within the wait.
    settings.bet_mode = "simulate";
    settings.poll_interval_ms = 1000;
    member::MemberInfo member;
    member.username = "demo";
    member.nickname = "演示会员";
    ui::MainAppServices services;
    services.clock = std::make_shared<core::SystemClock>();
    services.records = std::make_shared<core::RecordsStore>(core::get_data_dir(), services.clock);
    QPointer<ui::MainApp> window = new ui::MainApp(settings, member, services);
    window->show();
    window->_start_auto();
    // Counts won and lost records only; pending and failed bets do not bring the picture nearer.
    // The store is read again on each pass of the wait, so records already in the data folder
    // count as well.
    const auto settled = [&] {
        int count = 0;
        for (const auto& r : services.records->load_records(std::nullopt, false)) {
            count += r.status == core::BetStatus::WON || r.status == core::BetStatus::LOST;
        }
        return count >= 3;
    };
    if (!pump_until(settled, std::chrono::seconds(90))) {
        std::fprintf(stderr, "fewer than three bets settled; taking the picture anyway\n");
    }
    pump_for(std::chrono::milliseconds(1500));
    ok &= save(window, out, "main_window.png");

    window->_open_history();
    pump_for(std::chrono::milliseconds(300));
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == window || !top->isVisible()) continue;
        // It opens on today's draws.
        if (auto* history = dynamic_cast<ui::HistoryDialog*>(top)) {
            // Loading runs through the event loop, so the wait has to pump it; otherwise the
            // picture could show the list before its draws arrive.
            pump_until([history] { return !history->loading(); }, std::chrono::seconds(20));
            pump_for(std::chrono::milliseconds(300));
        }
        ok &= save(top, out, "history_window.png");
        top->close();
    }

    // "回测" over yesterday, as after "开始回测".
    window->_open_replay();
    pump_for(std::chrono::milliseconds(300));
    // Looks among the main window's children, and a null result means that no replay dialog was
    // opened.
    if (auto* replay = window->findChild<ui::ReplayDialog*>()) {
        // The subtraction is done on a day count, so month and year ends come out right: the day
        // before 1 March is 28 or 29 February.
        const core::Day yesterday(std::chrono::sys_days(core::local_day(services.clock->now())) -
                                  std::chrono::days(1));
        // The expert plans cover only today; the statistics reach any past day.
        replay->set_strategy("ai");
        replay->set_days(yesterday, yesterday);
        replay->_start();
        // The end of the run is not enough: the dialog may still be presenting its results, and a
        // picture taken then would be incomplete.
        if (!pump_until([replay] { return !replay->running() && !replay->presenting(); },
                        std::chrono::seconds(180))) {
            std::fprintf(stderr, "the replay did not finish; taking the picture anyway\n");
        }
        pump_for(std::chrono::milliseconds(300));
        ok &= save(replay, out, "replay_window.png");
    } else {
        std::fprintf(stderr, "the replay window did not open\n");
        ok = false;
    }
    // Closing can queue further events, which get a moment to run before the application object
    // goes away.
    window->close();
    pump_for(std::chrono::milliseconds(200));
    return ok ? 0 : 1;
}
