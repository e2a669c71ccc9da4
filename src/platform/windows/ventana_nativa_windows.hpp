#pragma once
// One top-level window as the pages' window.* and webview.* commands see it,
// in physical pixels (the process is per-monitor DPI aware), and opening an
// address with the handler the user has for its scheme. Backend-private.
#include "platform/ventana_nativa.hpp"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace vantorel::windows_backend {

// On the thread that owns `hwnd`, for as long as it exists. The web view fills
// the client area; its developer tools are the shell's, so ToggleDevtools runs
// `alternar_devtools` (an error when there is none).
std::unique_ptr<NativeWindow> ventana_nativa(HWND hwnd, std::function<Resultado<void>()> alternar_devtools = {});

// For every message of a window that may keep the pointer (its procedure calls
// it first): the clip follows the window's moves and sizes, goes when another
// window becomes active or this one is minimized or destroyed, and comes back
// when it is active again.
void seguir_cursor_atrapado(HWND hwnd, UINT msg, WPARAM wp);

// The error is the reason, in Spanish.
Resultado<void> abrir_uri(const std::string& uri);

}  // namespace vantorel::windows_backend
