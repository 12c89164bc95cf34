#pragma once

#include <QSystemTrayIcon>
#include <QWidget>
#include <string>

#include "ui/notifier.hpp"

// Desktop notifications through the system tray; where the desktop has no tray, nothing (the
// status line still tells).
namespace zelmoro::ui {

class AlarmNotifier final : public Notifier {
public:
    explicit AlarmNotifier(QWidget* window);

    void notify(const std::string& text, bool alarm) override;

private:
    QSystemTrayIcon* tray_ = nullptr;  // owned by the window
};

}  // namespace zelmoro::ui
