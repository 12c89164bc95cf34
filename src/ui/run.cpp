#include "ui/run.hpp"

#include <QApplication>
#include <QEventLoop>

#include "core/app_paths.hpp"
#include "core/data_folder_lock.hpp"
#include "core/run_log.hpp"
#include "member/start_gate.hpp"
#include "ui/message_box_prompter.hpp"
#include "ui/signin/member_auth_window.hpp"

namespace zelmoro::ui {

int run(MainAppServices services) {
    // The gate's window closes before the main window opens: neither ends the program alone.
    QApplication::setQuitOnLastWindowClosed(false);
    const auto prompter =
        services.prompter ? services.prompter : std::make_shared<MessageBoxPrompter>();
    if (!services.clock) services.clock = std::make_shared<core::SystemClock>();
    // Held for the program's life; a test that hands in its own store owns its folder.
    std::shared_ptr<core::DataFolderLock> folder_lock;
    if (!services.records) {
        const auto data_dir = core::prepare_data_dir();
        if (!data_dir) {
            prompter->error("无法启动", data_dir.error());
            return 1;
        }
        auto locked = core::DataFolderLock::acquire(*data_dir, "zelmoro");
        if (!locked) {
            prompter->error("无法启动", locked.error());
            return 1;
        }
        folder_lock = *locked;
        // One store for the program's life: the windows before and after a member sign-out
        // write today's file under its one lock.
        services.records = std::make_shared<core::RecordsStore>(*data_dir, services.clock);
    }
    // One run log for the program's life too; one that cannot be opened is told by the window.
    if (!services.run_log) {
        if (auto opened = core::RunLog::open(core::get_logs_dir(), services.clock)) {
            services.run_log = *opened;
        }
    }
    // Workers whose request still waits keep the log alive past the end of the program, which
    // would take the lines still queued with it.
    struct FlushAtEnd {
        std::shared_ptr<core::RunLog> log;
        ~FlushAtEnd() {
            if (log) log->flush();
        }
    } const flush_at_end{services.run_log};
    while (true) {
        const auto gate = member::ensure_member_authenticated(
            [](core::AppSettings settings, member::MemberClient client) {
                return std::make_unique<MemberAuthWindow>(std::move(settings), std::move(client));
            });
        if (!gate.member || !gate.settings) return 0;
        if (!gate.save_error.empty()) prompter->warning(WARNING_TITLE, gate.save_error);
        bool signed_out = false;
        QEventLoop loop;
        auto* window = new MainApp(gate.settings, gate.member, services);
        QObject::connect(window, &MainApp::ended, &loop,
                         [&signed_out](bool member_signed_out) { signed_out = member_signed_out; });
        QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
        window->show();
        loop.exec();
        if (!signed_out) return 0;
    }
}

}  // namespace zelmoro::ui
