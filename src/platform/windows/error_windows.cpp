#include "platform/windows/plataforma_windows.hpp"

#include <windows.h>

#include <fmt/format.h>

namespace vantorel::windows_backend {

std::string error_sistema(unsigned long codigo) {
    wchar_t* texto = nullptr;
    DWORD largo = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, codigo,
        0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
    std::string r;
    if (largo && texto) {
        while (largo && (texto[largo - 1] == L'\n' || texto[largo - 1] == L'\r' || texto[largo - 1] == L' ')) --largo;
        r = utf8(std::wstring_view(texto, largo));
    }
    if (texto) ::LocalFree(texto);
    if (r.empty()) r = fmt::format("error {} del sistema", codigo);
    return r;
}

}  // namespace vantorel::windows_backend
