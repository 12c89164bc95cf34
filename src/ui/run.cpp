/*
 * Alternates between the member gate and a main window, blocking each round in a local event loop
 * until that window is destroyed. How the window ended is carried out of the loop in one local
 * flag, which decides between another round and returning.
 */
#include "ui/run.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>

#include "member/start_gate.hpp"
#include "ui/signin/member_auth_window.hpp"

namespace zelmoro::ui {

void run(const MainAppServices& services) {
    // The gate's window closes before the main window opens: neither ends the program alone.
    QApplication::setQuitOnLastWindowClosed(false);
    while (true) {
        const auto gate = member::ensure_member_authenticated(
            [](core::AppSettings settings, member::MemberClient client) {
                return std::make_unique<MemberAuthWindow>(std::move(settings), std::move(client));
            });
        // Both are dereferenced for or handed to the new window, so a gate that yields only one of
        // them ends the run too.
        if (!gate.member || !gate.settings) return;
        if (!gate.save_error.empty()) {
            QMessageBox::warning(nullptr, WARNING_TITLE, QString::fromStdString(gate.save_error));
        }
        bool signed_out = false;
        QEventLoop loop;
        auto* window = new MainApp(gate.settings, gate.member, services);
        // The flag is read once the loop has quit, so `ended` has to arrive before the window's
        // `destroyed`.
        QObject::connect(window, &MainApp::ended, &loop,
                         [&signed_out](bool member_signed_out) { signed_out = member_signed_out; });
        QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
        window->show();
        loop.exec();
        if (!signed_out) return;
    }
}

}  // namespace zelmoro::ui
