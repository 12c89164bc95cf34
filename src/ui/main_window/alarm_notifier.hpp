#pragma once

#include <QSystemTrayIcon>
#include <QWidget>
#include <string>

// Desktop notifications of the watchdog's alarms and all-clears through the system tray; where
// the desktop has no tray, nothing (the status line still tells).
namespace zelmoro::ui {

class AlarmNotifier {
public:
    explicit AlarmNotifier(QWidget* window);

    void notify(const std::string& text, bool alarm);

private:
    QSystemTrayIcon* tray_ = nullptr;  // owned by the window
};

}  // namespace zelmoro::ui
