/*
 * Converts text between UTF-8 and UTF-16 and words system error codes. Both conversions call the
 * API twice, first to measure and then to fill, and pass explicit lengths, so the views need no
 * terminator.
 */
#include <windows.h>

#include "core/os/wide_text.hpp"

namespace zelmoro::core::os {

std::wstring widen(std::string_view utf8) {
    // The API treats a length of zero as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::string system_error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? narrow({buffer, length}) : std::string();
    // FormatMessageW allocated this buffer, so it is freed with LocalFree, after narrow has copied
    // the text.
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    // A code without a text still gives a usable line: "Windows error (N)".
    if (text.empty()) text = "Windows error";
    return text + " (" + std::to_string(code) + ")";
}

}  // namespace zelmoro::core::os
