// Local answers as they come off the socket.
#include "services/pedir_local.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    std::string_view bytes(reinterpret_cast<const char*>(datos), largo);
    auto cuerpo = vantorel::interpretar_respuesta(bytes);
    if (cuerpo && cuerpo->size() > largo) __builtin_trap();
    return 0;
}
