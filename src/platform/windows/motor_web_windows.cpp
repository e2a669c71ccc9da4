// Finding the web-view engine. The loader DLL is the documented way; without
// it, the runtime is found the way the loader finds it (see
// webview2_declaraciones.hpp): its registry entry names its folder, and its
// client DLL has the entry point the loader calls.
#include "platform/windows/motor_web_windows.hpp"
#include "platform/windows/plataforma_windows.hpp"

#include <fmt/format.h>

#include <optional>

namespace vantorel::windows_backend {
namespace {

namespace wv2 = webview2;

// The runtime's folder, per machine first, then per user; nothing when neither is installed.
std::optional<std::wstring> carpeta_runtime() {
    for (HKEY raiz : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY clave = nullptr;
        if (::RegOpenKeyExW(raiz, wv2::RUNTIME_CLIENT_STATE_KEY, 0, KEY_READ | KEY_WOW64_32KEY, &clave) !=
            ERROR_SUCCESS)
            continue;
        DWORD tipo = 0, bytes = 0;
        std::wstring valor;
        if (::RegQueryValueExW(clave, wv2::RUNTIME_FOLDER_VALUE, nullptr, &tipo, nullptr, &bytes) == ERROR_SUCCESS &&
            (tipo == REG_SZ || tipo == REG_EXPAND_SZ) && bytes >= sizeof(wchar_t)) {
            valor.resize(bytes / sizeof(wchar_t));
            if (::RegQueryValueExW(clave, wv2::RUNTIME_FOLDER_VALUE, nullptr, &tipo,
                                   reinterpret_cast<BYTE*>(valor.data()), &bytes) != ERROR_SUCCESS)
                valor.clear();
        }
        ::RegCloseKey(clave);
        while (!valor.empty() && valor.back() == L'\0') valor.pop_back();
        if (!valor.empty()) return valor;
    }
    return std::nullopt;
}

}  // namespace

Resultado<MotorWeb> cargar_motor_web(const std::filesystem::path& carpeta_programa) {
    const auto cargador = carpeta_programa / L"WebView2Loader.dll";
    std::error_code ec;
    if (std::filesystem::is_regular_file(cargador, ec)) {
        // The full path: never a DLL of that name found elsewhere on the search path.
        HMODULE dll = ::LoadLibraryExW(cargador.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!dll)
            return fallo(fmt::format("no se pudo cargar {}: {}", utf8(cargador.wstring()),
                                     error_sistema(::GetLastError())));
        auto crear = reinterpret_cast<wv2::CreateCoreWebView2EnvironmentWithOptionsFn>(
            reinterpret_cast<void*>(::GetProcAddress(dll, wv2::CREATE_ENVIRONMENT_EXPORT)));
        if (!crear) return fallo(fmt::format("{} no tiene {}", utf8(cargador.wstring()), wv2::CREATE_ENVIRONMENT_EXPORT));
        return MotorWeb{fmt::format("el cargador {}", utf8(cargador.wstring())),
                        [crear](const std::wstring& datos, wv2::ICoreWebView2EnvironmentOptions* opciones,
                                wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* hecho) {
                            return crear(nullptr, datos.c_str(), opciones, hecho);
                        }};
    }

    auto carpeta = carpeta_runtime();
    if (!carpeta) return fallo(SIN_MOTOR_WEB);
    const std::filesystem::path cliente = std::filesystem::path(*carpeta) / wv2::RUNTIME_CLIENT_DLL;
    HMODULE dll = ::LoadLibraryExW(cliente.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!dll)
        return fallo(fmt::format("{} (el runtime de {} no se pudo cargar: {})", SIN_MOTOR_WEB, utf8(*carpeta),
                                 error_sistema(::GetLastError())));
    auto crear = reinterpret_cast<wv2::CreateWebViewEnvironmentWithOptionsInternalFn>(
        reinterpret_cast<void*>(::GetProcAddress(dll, wv2::CREATE_ENVIRONMENT_INTERNAL_EXPORT)));
    if (!crear)
        return fallo(fmt::format("{} ({} no tiene {})", SIN_MOTOR_WEB, utf8(cliente.wstring()),
                                 wv2::CREATE_ENVIRONMENT_INTERNAL_EXPORT));
    return MotorWeb{fmt::format("el runtime instalado en {}", utf8(*carpeta)),
                    [crear](const std::wstring& datos, wv2::ICoreWebView2EnvironmentOptions* opciones,
                            wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* hecho) {
                        return crear(TRUE, wv2::RUNTIME_INSTALLED, datos.c_str(), opciones, hecho);
                    }};
}

}  // namespace vantorel::windows_backend
