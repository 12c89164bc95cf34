#pragma once

#include "ui/main_window/main_app.hpp"

namespace zelmoro::ui {

// The way into the window: the member start gate, then the main window until it closes; a
// member sign-out goes back to the gate. Without a records store of its own it makes the data
// folder first, and says so in a box and answers 1 when it cannot. Needs a QApplication.
// Returns the program's exit status when it ends.
int run(MainAppServices services);

}  // namespace zelmoro::ui
