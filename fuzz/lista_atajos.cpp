// Shortcut list bodies served by the local server.
#include "shortcuts/lista.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Rejected bodies end the run quietly; in accepted lists each entry must respect the length limits
// and the route prefix, or the process traps.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    std::string_view cuerpo(reinterpret_cast<const char*>(datos), largo);
    auto lista = vantorel::interpretar_lista_atajos(cuerpo);
    if (!lista) return 0;
    for (const auto& e : *lista) {
        if (e.atajo.empty() || e.atajo.size() > 40) __builtin_trap();
        // Nine is the length of "/widgets/" itself.
        if (e.ruta.size() < 9 || e.ruta.size() > 80 || e.ruta.rfind("/widgets/", 0) != 0) __builtin_trap();
    }
    return 0;
}
