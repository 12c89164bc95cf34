/*
 * Builds step ② of the proxy help, with the settings path picked at compile time: Windows, macOS,
 * or a general wording for every other system.
 */
#include "ui/main_window/desktop_hints.hpp"

namespace zelmoro::ui {

namespace {

constexpr const char* COMMON_PORTS = "（常见 127.0.0.1:7890、127.0.0.1:8800）";

}  // namespace

std::string system_proxy_hint() {
#if defined(_WIN32)
    const char* where = "按 Win+I → 网络和 Internet → 代理 → 手动设置代理";
#elif defined(__APPLE__)
    const char* where = "打开 系统设置 → 网络 → 详细信息… → 代理";
#else
    const char* where = "打开 系统设置 → 网络 → 网络代理（或 VPN 客户端的设置）";
#endif
    return std::string("② 查看端口：") + where + "，查看地址与端口" + COMMON_PORTS;
}

}  // namespace zelmoro::ui
