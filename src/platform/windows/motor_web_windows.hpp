#pragma once
// The web-view engine, found and loaded at run time: the loader DLL beside
// the program when it is there, otherwise the installed runtime that its
// registry entry names. Backend-private.
#include "platform/resultado.hpp"
#include "platform/windows/webview2_argumentos.hpp"
#include "platform/windows/webview2_carga.hpp"
#include "platform/windows/webview2_declaraciones.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace vantorel::windows_backend {

struct MotorWeb {
    std::string origen;  // where it was found, for the log
    // Starts creating an environment; `hecho` gets it (or the failure) later,
    // on this thread, through its message loop.
    std::function<HRESULT(const std::wstring& carpeta_datos, webview2::ICoreWebView2EnvironmentOptions* opciones,
                          webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* hecho)>
        crear_entorno;
};

// What the user is told, in the log and in a message box, when there is no engine.
inline constexpr const char* SIN_MOTOR_WEB =
    "Vantorel necesita el motor web WebView2 y no lo encontró en esta computadora. "
    "Instalá el runtime de WebView2 y volvé a abrir Vantorel.";

Resultado<MotorWeb> cargar_motor_web(const std::filesystem::path& carpeta_programa);

}  // namespace vantorel::windows_backend
