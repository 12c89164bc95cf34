#pragma once

#include <string>

// Hints that name places of the desktop the program runs on.
namespace zelmoro::ui {

// Where the system's proxy address and port are found, with the usual loopback ports.
std::string system_proxy_hint();

}  // namespace zelmoro::ui
