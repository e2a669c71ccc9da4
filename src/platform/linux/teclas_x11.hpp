#pragma once
// The X keysym of every key an accelerator can name, by its W3C UI Events
// `code`: the global shortcuts grab these keys and the menus show them (GDK
// keyvals are X keysyms). No X header here: GTK files include it too.
#include <string>
#include <unordered_map>

namespace vantorel::linux_backend {

struct TeclaX11 {
    unsigned long keysym;  // an X KeySym
    // XKB name of the physical key, tried when no key carries the keysym.
    std::string nombre_xkb;
};

const std::unordered_map<std::string, TeclaX11>& teclas_x11();

}  // namespace vantorel::linux_backend
