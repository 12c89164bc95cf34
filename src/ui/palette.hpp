#pragma once

// The colours that the window's rules choose for its texts; no Qt needed to name them.
namespace zelmoro::ui {

inline constexpr const char* HINT_COLOUR = "#95a5a6";
inline constexpr const char* RED = "#e74c3c";
inline constexpr const char* GREEN = "#27ae60";
inline constexpr const char* ORANGE = "#e67e22";

}  // namespace zelmoro::ui
