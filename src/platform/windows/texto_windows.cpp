// UTF-8 for the core, UTF-16 for Win32.
#include "platform/windows/plataforma_windows.hpp"

#include <windows.h>

namespace vantorel::windows_backend {

// The first call only measures and the second fills. The length is passed explicitly because a
// view need not end in a null. Empty text returns early, since the API rejects a length of zero.
std::wstring ancho(std::string_view utf8) {
    if (utf8.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring r(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), r.data(), n);
    return r;
}

// Measures and then fills, like ancho(). One UTF-16 unit can need several bytes: "ñ" takes two.
std::string utf8(std::wstring_view texto) {
    if (texto.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0, nullptr,
                                  nullptr);
    std::string r(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), r.data(), n, nullptr, nullptr);
    return r;
}

}  // namespace vantorel::windows_backend
