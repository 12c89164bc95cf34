/*
 * Puts an icon in the system tray at construction and shows messages through it; on a desktop
 * without a tray the pointer stays null and notify returns at once.
 */
#include "ui/main_window/alarm_notifier.hpp"

#include "core/catalogue.hpp"
#include "ui/look.hpp"

namespace zelmoro::ui {
namespace {

constexpr int SHOWN_MS = 15000;

}  // namespace

AlarmNotifier::AlarmNotifier(QWidget* window) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(window->windowIcon(), window);
    tray_->setToolTip(core::APP_NAME);
    tray_->show();
}

void AlarmNotifier::notify(const std::string& text, bool alarm) {
    if (!tray_) return;
    tray_->showMessage(core::APP_NAME, qt_text(text),
                       alarm ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, SHOWN_MS);
}

}  // namespace zelmoro::ui
