#pragma once
// The shortcut list as the local server serves it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

struct EntradaAtajo {
    std::string atajo;
    std::string ruta;
    bool operator==(const EntradaAtajo&) const = default;
};

// The accepted entries of a list body, in order; nothing when the body is not
// JSON or has no `atajos` array.
std::optional<std::vector<EntradaAtajo>> interpretar_lista_atajos(std::string_view cuerpo);

}  // namespace vantorel
