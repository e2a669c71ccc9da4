// Accelerator texts from the local server's list and from the pages' menus.
#include "shortcuts/acelerador.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    std::string_view texto(reinterpret_cast<const char*>(datos), largo);
    auto r = vantorel::parsear_acelerador(texto);
    // A parsed shortcut always names a key, and the same text always gives the same identifier.
    if (r && r->code.empty()) __builtin_trap();
    if (r && vantorel::parsear_acelerador(texto)->id() != r->id()) __builtin_trap();
    // What a menu takes is what a global shortcut takes, and means the same.
    auto m = vantorel::parsear_acelerador_de_menu(texto);
    if (m && (!r || m->id() != r->id())) __builtin_trap();
    return 0;
}
