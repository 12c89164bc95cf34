// Zelmoro's desktop window: the member start gate, then the main window.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "core/app_paths.hpp"
#include "core/clock.hpp"
#include "platform/platform_client.hpp"
#include "ui/look.hpp"
#include "ui/run.hpp"

namespace {

#ifdef __linux__
// Whether a windowing system is reachable before Qt aborts for want of one. Only Linux desktops
// announce theirs in the environment; Windows and macOS always have one.
bool display_available() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0') return true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0');
}
#else
bool display_available() { return true; }
#endif

}  // namespace

int main(int argc, char** argv) {
    if (!display_available()) {
        std::fprintf(stderr,
                     "zelmoro: no display found; run zelmoro-terminal for the headless terminal "
                     "runner\n");
        return 2;
    }
    zelmoro::core::configure_browser_location();
    QApplication app(argc, argv);
    zelmoro::ui::apply_application_look();
    zelmoro::ui::load_qt_translations();
    zelmoro::ui::MainAppServices services;
    services.clock = std::make_shared<zelmoro::core::SystemClock>();
    services.make_platform = [clock = services.clock](const std::string& base_url, double timeout,
                                                      const std::optional<std::string>& proxy) {
        return std::make_shared<zelmoro::platform::PlatformClient>(base_url, timeout, proxy, clock);
    };
    return zelmoro::ui::run(services);
}
