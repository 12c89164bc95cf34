#pragma once

#include <string>
#include <string_view>

// UTF-8 and the UTF-16 of the Windows API; for the Windows halves of the seams only.
namespace zelmoro::core::os {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The system's text for an error code of GetLastError, without its line break.
std::string system_error_text(unsigned long code);

}  // namespace zelmoro::core::os
