/*
 * Works out window and panel placements by plain arithmetic on pixel sizes, with no widgets and no
 * stored state.
 */
#include "ui/main_window/window_geometry.hpp"

#include <algorithm>

namespace zelmoro::ui {

namespace {

// A negative room gives 0 whichever way its half is rounded.
int centre_offset(int screen, int size) { return std::max(0, (screen - size) / 2); }

}  // namespace

Rect centred(int screen_width, int screen_height, int width, int height) {
    return {centre_offset(screen_width, width), centre_offset(screen_height, height), width,
            height};
}

StartupGeometry main_window_geometry(int screen_width, int screen_height) {
    // The lower bounds win over a small screen: 1366 x 768 gives 1280 x 860 at x 43, y 0.
    const int width = std::min(1280, std::max(1080, screen_width - 48));
    const int height = std::min(920, std::max(860, screen_height - 72));
    return {centred(screen_width, screen_height, width, height), std::min(1080, width),
            std::min(820, height)};
}

GuideLayout guide_layout(int form_width, int action_right, int height) {
    GuideLayout layout;
    layout.guide_x = action_right + 4;
    layout.slot_size = height;
    layout.slots_width = 2 * height + 6;
    // The slots are placed from the right and the guide fills the gap: form 1000, action_right 400
    // and height 88 give slots at 810 and a guide 404 wide.
    layout.slots_x = std::max(0, form_width - layout.slots_width - 8);
    layout.guide_width = std::max(160, layout.slots_x - layout.guide_x - 2);
    layout.wrap_width = std::max(140, layout.guide_width - 14);
    return layout;
}

}  // namespace zelmoro::ui
