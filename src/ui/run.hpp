#pragma once

#include "ui/main_window/main_app.hpp"

namespace zelmoro::ui {

// The way into the window: the member start gate, then the main window until it closes; a
// member sign-out goes back to the gate. Needs a QApplication. Returns when the program ends.
void run(const MainAppServices& services);

}  // namespace zelmoro::ui
