// The call check over arbitrary command names, window labels and page addresses.
#include "config/permisos.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace vantorel::permisos;
using vantorel::IpcCall;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    // Fields separated by NUL: command, label, scheme, host, path; then two port bytes.
    std::string_view entrada(reinterpret_cast<const char*>(datos), largo);
    std::vector<std::string> campos;
    std::size_t inicio = 0;
    while (campos.size() < 5) {
        auto fin = entrada.find('\0', inicio);
        campos.emplace_back(entrada.substr(inicio, fin == std::string_view::npos ? fin : fin - inicio));
        if (fin == std::string_view::npos) break;
        inicio = fin + 1;
    }
    campos.resize(5);
    std::optional<std::uint16_t> puerto;
    if (largo >= 2) puerto = static_cast<std::uint16_t>(datos[largo - 2] << 8 | datos[largo - 1]);
    IpcCall pagina;
    pagina.scheme = campos[2];
    pagina.host = campos[3];
    pagina.port = puerto;
    pagina.path = campos[4];

    bool permitido = llamada_permitida(campos[0], campos[1], pagina);
    // Only localhost pages of the two sets, and only the main and game windows, are ever admitted.
    if (permitido && pagina.host != "localhost") __builtin_trap();
    if (permitido && campos[1] != "main" && !coincide_glob("arcade-*", campos[1])) __builtin_trap();
    if (permitido && campos[1] != "main" && campos[0].rfind("window.set_cursor_", 0) != 0) __builtin_trap();
    (void)coincide_glob(campos[0], campos[1]);
    return 0;
}
