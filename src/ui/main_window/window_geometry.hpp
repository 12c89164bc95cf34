#pragma once

// Window sizes and placements, without the widgets.
namespace zelmoro::ui {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

// A window of the given size centred on the screen, never off its top-left corner.
Rect centred(int screen_width, int screen_height, int width, int height);

struct StartupGeometry {
    Rect frame;
    int min_width = 0;
    int min_height = 0;
    bool operator==(const StartupGeometry&) const = default;
};

// The main window: up to 1280 x 920, never below 1080 x 860, centred.
StartupGeometry main_window_geometry(int screen_width, int screen_height);

// Where the guide box and the two advert slots go beside the login form, for a slot height h.
struct GuideLayout {
    int guide_x = 0;
    int guide_width = 0;
    int wrap_width = 0;  // the guide's paragraphs wrap here
    int slots_x = 0;
    int slots_width = 0;
    int slot_size = 0;
    bool operator==(const GuideLayout&) const = default;
};

// `action_right` is the right edge of the login buttons within the form.
GuideLayout guide_layout(int form_width, int action_right, int height);

}  // namespace zelmoro::ui
